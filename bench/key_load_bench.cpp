// Cost of one private-key load against its floor, one PBKDF2-HMAC-SHA256 of 100000
// iterations: everything else (reading the credential entry and two small files, AES-CFB,
// PEM parsing) should stay under a tenth of it. Run:
//   key_load_bench --benchmark_counters_tabular=true
// and compare the LoadPrivateKey time with DeriveKeyOnly.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "bench_prompts.h"
#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "platform/credential_store.h"
#include "platform/files.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;

namespace {

struct Installation {
    QTemporaryDir dir;
    bench::BenchPrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};

    Installation() {
        qputenv("APPDATA", QFile::encodeName(dir.path()));
        store.secret = QStringLiteral("bench マスターパスワード");
        generate_keys(ctx);
    }
};

Installation& installation() {
    static Installation inst;
    return inst;
}

void DeriveKeyOnly(benchmark::State& state) {
    const QByteArray password = installation().store.secret->toUtf8();
    const QByteArray salt = read_file(salt_path());
    for (auto _ : state) benchmark::DoNotOptimize(keys::derive_key(password, salt));
}

void DecryptPrivateKeyBytes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decrypt_private_key_bytes(installation().ctx));
}

void LoadPrivateKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load_private_key(installation().ctx));
}

BENCHMARK(DeriveKeyOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptPrivateKeyBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPrivateKey)->Unit(benchmark::kMillisecond);

}  // namespace
