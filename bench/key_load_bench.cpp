// Cost of one private-key load against its floor, one PBKDF2-HMAC-SHA256 of 100000
// iterations: everything else (reading the credential entry and two small files, AES-CFB,
// PEM parsing) should stay under a tenth of it. Run:
//   key_load_bench --benchmark_counters_tabular=true
// and compare the LoadPrivateKey time with DeriveKeyOnly.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "keys/key_store.h"
#include "platform/credential_store.h"
#include "platform/files.h"
#include "platform/prompts.h"

using namespace kessvane;

namespace {

// Boxes are dropped; a failure box ends the benchmark.
class SilentPrompts : public Prompts {
public:
    void info(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString& text) override {
        throw std::runtime_error(text.toStdString());
    }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
    QString open_file(QWidget*, const QString&, const QString&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    std::optional<int> choose_item(QWidget*, const QString&, const QString&,
                                   const QStringList&) override {
        return std::nullopt;
    }
};

struct Installation {
    QTemporaryDir dir;
    SilentPrompts prompts;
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
    for (auto _ : state) benchmark::DoNotOptimize(key_store::derive_key(password, salt));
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
