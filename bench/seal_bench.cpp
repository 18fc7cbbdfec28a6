// What sealing costs an operation, and what checking the seals of a long chain costs a reader.
//   SealOneBlock: one block sealed as an encryption or decryption seals it (the password tag and
//     an RSA-PSS signature by the own 2048-bit key, loaded once beforehand as the window and the
//     command line do). Target: at most 5 ms.
//   EncryptSmallFile/Sealed vs /Unsealed: a whole encryption of a 1 KiB file with and without
//     the signing key, for the difference.
//   VerifySealsOf20000Blocks: a container whose chain holds MAX_CHAIN_BLOCKS blocks, each signed
//     by the own key, read from disk and every seal checked (signatures against the own key).
//     Target: at most 1 s. Its peak resident memory is reported as peak_rss_mib.
// Building that chain signs 20 000 blocks first (tens of seconds). Run:
//   seal_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench_prompts.h"
#include "container/chain_seal.h"
#include "container/container_core.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_writer.h"
#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/own_key_sealer.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;

namespace {

const QByteArray PASSWORD = "bench password";

struct Setup {
    QTemporaryDir dir;
    bench::BenchPrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
    keys::OwnKeySealer sealer;
    keys::OwnKeySealer keyless;

    Setup() {
        qputenv("APPDATA", QFile::encodeName(dir.path()));
        store.secret = QStringLiteral("bench master password");
        keys::generate_keys(ctx);
        keys::prepare_sealer(ctx, sealer);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

Setup& setup() {
    static Setup s;
    return s;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SealOneBlock(benchmark::State& state) {
    Setup& s = setup();
    const SecureBytes key = SecureBytes::from(random_bytes(AES256_KEY_SIZE));
    const QString digest = sha256_hex("ciphertext");
    Blockchain chain;
    for (auto _ : state) {
        state.PauseTiming();
        chain.chain.clear();
        state.ResumeTiming();
        const ChainSealing sealing(chain, key, &s.sealer);
        chain.add_block(Block(digest, {}, QStringLiteral("Encrypt"), digest, QStringLiteral("u"),
                              QStringLiteral("memo")));
        sealing.seal_last(chain);
    }
}

void BM_EncryptSmallFile(benchmark::State& state) {
    Setup& s = setup();
    const QString source = s.path(QStringLiteral("small.txt"));
    write_file_atomic(source, random_bytes(1024));
    const ChainSealer* sealer = state.range(0) ? &s.sealer : &s.keyless;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(source + QStringLiteral(".vqel"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, sealer}, Work()));
    }
    state.SetLabel(state.range(0) ? "sealed with the own key" : "password tag only");
}

// A container of 1 KiB whose chain holds MAX_CHAIN_BLOCKS blocks, each sealed with the own key.
QString long_chain_container(Setup& s) {
    const QString path = s.path(QStringLiteral("long.vqel"));
    if (QFile::exists(path)) return path;
    const QString source = s.path(QStringLiteral("long"));
    write_file_atomic(source, random_bytes(1024));
    encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, &s.sealer}, Work());
    const ContainerRecord record = read_container_record(path, Work());
    Blockchain chain = record.chain;
    const SecureBytes key = SecureBytes::from(random_bytes(AES256_KEY_SIZE));
    const ChainSealing sealing(chain, key, &s.sealer);
    while (static_cast<qsizetype>(chain.chain.size()) < MAX_CHAIN_BLOCKS) {
        chain.add_block(Block(record.ciphertext_digest, {}, QStringLiteral("Decrypt"),
                              record.ciphertext_digest, QStringLiteral("alice"),
                              QStringLiteral("read for the monthly report")));
        sealing.seal_last(chain);
    }
    if (!chain_fits(chain)) throw std::runtime_error("the sealed chain does not fit its caps");
    // The encrypted part as it is, then the long chain.
    QByteArray part;
    InputFile file(path);
    read_container(file, ContainerForm::Xz, Work(), [&part](QByteArrayView b) { part += b; });
    ContainerWriter writer(s.path(QStringLiteral("long.tmp.vqel")), ContainerForm::Xz,
                           FileMode::OwnerOnly);
    writer.part(part);
    writer.finish(chain);
    QFile::remove(path);
    QFile::rename(s.path(QStringLiteral("long.tmp.vqel")), path);
    return path;
}

void BM_VerifySealsOf20000Blocks(benchmark::State& state) {
    Setup& s = setup();
    const QString path = long_chain_container(s);
    SealReport report;
    qsizetype text_bytes = 0;
    for (auto _ : state) {
        s.sealer.forget_known_keys();
        const ContainerRecord record = read_container_record(path, Work());
        report = inspect_seals(record.chain, record.ciphertext_digest, &s.sealer);
        state.PauseTiming();
        text_bytes = record.chain.to_json().size();
        state.ResumeTiming();
    }
    if (report.verdict != SealVerdict::Sealed || report.blocks.back().kind != SealKind::Own)
        state.SkipWithError("the long chain did not verify");
    state.counters["blocks"] = static_cast<double>(report.blocks.size());
    state.counters["chain_text_mib"] = static_cast<double>(text_bytes) / (1 << 20);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

BENCHMARK(BM_SealOneBlock)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_EncryptSmallFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VerifySealsOf20000Blocks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
