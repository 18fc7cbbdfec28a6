// RSA mode and signatures on one large file, file to file: encryption for the own key,
// decryption (one private-key load), signing (one private-key load) and verification.
// The file is KV_BENCH_FILE when set (bench/engine.sh passes the file the peers use),
// otherwise 256 MiB of random bytes. Run: rsa_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench_prompts.h"
#include "keys/key_store.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "keys/signature_verification.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;

namespace {

constexpr qsizetype DEFAULT_SIZE = qsizetype{256} << 20;

// A private installation (APPDATA in a temporary folder) with its own key pair.
struct Setup {
    QTemporaryDir dir;
    QString source;
    bench::BenchPrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};

    Setup() {
        qputenv("APPDATA", QFile::encodeName(dir.path()));
        store.secret = QStringLiteral("bench master password");
        prompts.item = 0;  // the own key, first in the chooser
        generate_keys(ctx);
        const QString given = qEnvironmentVariable("KV_BENCH_FILE");
        source = QDir(dir.path()).filePath(QStringLiteral("random.bin"));
        if (!given.isEmpty()) {
            QFile::copy(given, source);
        } else {
            write_file_atomic(source, random_bytes(static_cast<int>(DEFAULT_SIZE)));
        }
    }
    qsizetype size() const { return QFileInfo(source).size(); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setup().size());
}

void BM_RsaEncrypt(benchmark::State& state) {
    Setup& s = setup();
    s.prompts.path = s.source;
    for (auto _ : state) benchmark::DoNotOptimize(encrypt_file_with_dialog(s.ctx));
    report(state);
}

void BM_RsaDecrypt(benchmark::State& state) {
    Setup& s = setup();
    s.prompts.path = s.source;
    const QString container = *encrypt_file_with_dialog(s.ctx);
    const QString copy = QDir(s.dir.path()).filePath(QStringLiteral("copy.bin.rqel"));
    QFile::remove(copy);
    QFile::copy(container, copy);
    for (auto _ : state) {
        // The decryption asks before replacing its output, and the bench answers no.
        state.PauseTiming();
        QFile::remove(rsa_output_path(copy));
        state.ResumeTiming();
        benchmark::DoNotOptimize(decrypt_file_with_dialog(s.ctx, copy));
    }
    report(state);
}

void BM_Sign(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) sign_file(s.ctx, s.source);
    report(state);
}

void BM_Verify(benchmark::State& state) {
    Setup& s = setup();
    sign_file(s.ctx, s.source);
    for (auto _ : state) benchmark::DoNotOptimize(verify_file_signature(s.ctx, s.source));
    report(state);
}

BENCHMARK(BM_RsaEncrypt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RsaDecrypt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sign)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
