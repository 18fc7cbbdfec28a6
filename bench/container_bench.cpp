// Password-mode encryption and decryption of a large random file, file to file, key derivation
// included. Run: container_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "bench_prompts.h"
#include "container/container.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;

namespace {

// Times encryption and decryption of one 256 MiB file (268,435,456 bytes, which still fits the int
// passed to random_bytes), once for each of two container forms. The benchmarks share the one
// Setup held by setup(), and its source path reaches encrypt() through prompts.path, since that
// call is given no file name. The container that a decryption reads is made before its loop
// starts, so only decrypt() is timed there.
constexpr qsizetype FILE_SIZE = qsizetype{256} << 20;

struct Setup {
    QTemporaryDir dir;
    QString source;
    bench::BenchPrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};

    Setup() {
        // APPDATA must point into the temporary folder before any operation looks up its settings,
        // so that the run finds the config.ini written below.
        qputenv("APPDATA", QFile::encodeName(dir.path()));
        QDir(dir.path()).mkpath(QStringLiteral("Kessvane"));
        write_file_atomic(dir.filePath(QStringLiteral("Kessvane/config.ini")),
                          "[general]\r\ndelete_mode = none\r\n");
        source = dir.filePath(QStringLiteral("big.bin"));
        write_file_atomic(source, random_bytes(static_cast<int>(FILE_SIZE)));
    }
};

// Built on the first call, so the random file is written once, and outside the timed loops because
// both benchmark functions call this before theirs.
Setup& setup() {
    static Setup s;
    return s;
}

void encrypt_file(benchmark::State& state, bool wav) {
    Setup& s = setup();
    for (auto _ : state) {
        // A fresh container each time: no chain to take over.
        state.PauseTiming();
        QFile::remove(s.source + QStringLiteral(".vqel"));
        s.prompts.path = s.source;
        state.ResumeTiming();
        encrypt(s.ctx, QStringLiteral("bench password"), QString(),
                wav ? platform::ContainerForm::Wav : platform::ContainerForm::Xz);
    }
    // Counts plain bytes, not container bytes: 4 iterations report 1 GiB.
    state.SetBytesProcessed(state.iterations() * FILE_SIZE);
}

void decrypt_file(benchmark::State& state, bool wav) {
    Setup& s = setup();
    s.prompts.path = s.source;
    QFile::remove(s.source + QStringLiteral(".vqel"));
    encrypt(s.ctx, QStringLiteral("bench password"), QString(),
            wav ? platform::ContainerForm::Wav : platform::ContainerForm::Xz);
    const QString container =
        s.source + (wav ? QStringLiteral(".vqelwav") : QStringLiteral(".vqel"));
    for (auto _ : state) {
        decrypt(s.ctx, container, QStringLiteral("bench password"), QString());
    }
    state.SetBytesProcessed(state.iterations() * FILE_SIZE);
}

}  // namespace

// Real time keeps waits for the disk in the rate; CPU time would leave them out.
BENCHMARK_CAPTURE(encrypt_file, vqel, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decrypt_file, vqel, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(encrypt_file, vqelwav, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decrypt_file, vqelwav, true)->Unit(benchmark::kMillisecond)->UseRealTime();
