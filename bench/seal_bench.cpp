// What sealing costs an operation, and what checking the seals of a long chain costs a reader.
//   SealOneBlock: one block sealed as an encryption or decryption seals it (the password tag and
//     an RSA-PSS signature by the own 2048-bit key, loaded once beforehand as the window and the
//     command line do). Target: at most 5 ms.
//   EncryptSmallFile/Sealed vs /Unsealed: a whole encryption of a 1 KiB file with and without
//     the signing key, for the difference.
//   VerifySealsOf20000Blocks: a container whose chain holds MAX_CHAIN_BLOCKS blocks, each signed
//     by the own key, read from disk and every seal checked (signatures against the own key).
//     Target: at most 1 s. ReadLongChain, ParseLongChainText and InspectLongChain split it into
//     reading the container (xz and parse), parsing alone, and checking the seals alone;
//     CliChainOf20000Blocks runs `kessvane-cli chain` on it, with its peak resident memory.
// Building that chain signs 20 000 blocks first (tens of seconds). Run:
//   seal_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_prompts.h"
#include "container/chain_seal.h"
#include "container/container_core.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_writer.h"
#include "keys/chain_keys.h"
#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "storage/settings_db.h"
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
    keys::ChainKeyring keyring;
    ChainKeys keys;     // the own key's signer and a verifier
    ChainKeys keyless;  // no signer, a verifier

    Setup() {
        qputenv("APPDATA", QFile::encodeName(dir.path()));
        store.secret = QStringLiteral("bench master password");
        keys::generate_keys(ctx);
        keys = keyring.prepare(ctx);
        keyless.verifier = keys.verifier;
        // The command-line row runs without the login.
        storage::save_master_password_setting(false);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

Setup& setup() {
    static Setup s;
    return s;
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
        const ChainSealing sealing(chain, key, s.keys.signer.get());
        chain.add_block(Block(digest, {}, QStringLiteral("Encrypt"), digest, QStringLiteral("u"),
                              QStringLiteral("memo")));
        sealing.seal_last(chain);
    }
}

void BM_EncryptSmallFile(benchmark::State& state) {
    Setup& s = setup();
    const QString source = s.path(QStringLiteral("small.txt"));
    write_file_atomic(source, random_bytes(1024));
    const ChainKeys& keys = state.range(0) ? s.keys : s.keyless;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(source + QStringLiteral(".vqel"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, keys}, Work()));
    }
    state.SetLabel(state.range(0) ? "sealed with the own key" : "password tag only");
}

// A container of 1 KiB whose chain holds MAX_CHAIN_BLOCKS blocks, each sealed with the own key.
QString long_chain_container(Setup& s) {
    const QString path = s.path(QStringLiteral("long.vqel"));
    if (QFile::exists(path)) return path;
    const QString source = s.path(QStringLiteral("long"));
    write_file_atomic(source, random_bytes(1024));
    encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, s.keys}, Work());
    const ContainerRecord record = read_container_record(path, Work());
    Blockchain chain = record.chain;
    const SecureBytes key = SecureBytes::from(random_bytes(AES256_KEY_SIZE));
    const ChainSealing sealing(chain, key, s.keys.signer.get());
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
        // The keys read as every operation reads them.
        const auto verifier = keys::ChainKeyring::verifier();
        const ContainerRecord record = read_container_record(path, Work());
        report = inspect_seals(record.chain, record.ciphertext_digest, verifier.get());
        state.PauseTiming();
        text_bytes = record.chain.to_json().size();
        state.ResumeTiming();
    }
    if (report.verdict != SealVerdict::Verified || report.blocks.back().kind != SealKind::Own)
        state.SkipWithError("the long chain did not verify");
    state.counters["blocks"] = static_cast<double>(report.blocks.size());
    state.counters["chain_text_mib"] = static_cast<double>(text_bytes) / (1 << 20);
}

// The two halves of the above: reading the chain, and checking the seals of a chain in memory.
void BM_ReadLongChain(benchmark::State& state) {
    Setup& s = setup();
    const QString path = long_chain_container(s);
    for (auto _ : state) benchmark::DoNotOptimize(read_container_record(path, Work()));
}

void BM_ParseLongChainText(benchmark::State& state) {
    Setup& s = setup();
    const QByteArray text =
        read_container_record(long_chain_container(s), Work()).chain.to_json().toUtf8();
    for (auto _ : state) benchmark::DoNotOptimize(chain_of_text(text));
}

void BM_InspectLongChain(benchmark::State& state) {
    Setup& s = setup();
    const ContainerRecord record = read_container_record(long_chain_container(s), Work());
    for (auto _ : state) {
        const auto verifier = keys::ChainKeyring::verifier();
        benchmark::DoNotOptimize(
            inspect_seals(record.chain, record.ciphertext_digest, verifier.get()));
    }
}

// `kessvane-cli chain` on the long container, as a whole program: its time and peak memory.
void BM_CliChainOf20000Blocks(benchmark::State& state) {
    Setup& s = setup();
    const QString path = long_chain_container(s);
    double peak_kib = 0;
    for (auto _ : state) {
        QProcess cli;
        cli.setStandardOutputFile(QProcess::nullDevice());
        cli.start(QStringLiteral("/usr/bin/time"),
                  {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral(KV_CLI),
                   QStringLiteral("chain"), path});
        cli.waitForFinished(-1);
        peak_kib = cli.readAllStandardError().trimmed().split('\n').last().toDouble();
        if (cli.exitCode() != 0) {
            state.SkipWithError("kessvane-cli chain failed");
            break;
        }
    }
    state.counters["peak_rss_mib"] = peak_kib / 1024.0;
}

BENCHMARK(BM_SealOneBlock)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_EncryptSmallFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VerifySealsOf20000Blocks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadLongChain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CliChainOf20000Blocks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseLongChainText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InspectLongChain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
