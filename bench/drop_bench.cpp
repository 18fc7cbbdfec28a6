// A folder dropped on the main window, as a person drops it: 1000 files of 1 KiB encrypted,
// then the 1000 containers decrypted, each as one run with its question, its bar and its
// summary. The window runs offscreen; the time is the drop's, from the drop to the summary.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "bench_prompts.h"
#include "platform/app_paths.h"
#include "shell/main_window.h"
#include "storage/settings_db.h"
#include "support/memory_store.h"

namespace {

using namespace kessvane;

// Yes to the drop's question; the summary ends the run.
class DropPrompts : public bench::BenchPrompts {
public:
    bool finished = false;
    bool ask_yes_no(QWidget*, const QString&, const QString&, platform::DefaultAnswer) override {
        return true;
    }
    void show_results(QWidget*, const platform::ResultList&) override { finished = true; }
};

QApplication& app() {
    static int argc = 1;
    static char name[] = "drop_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

// Drops `folder` on `window` and waits for its summary.
void drop(shell::MainWindow& window, DropPrompts& prompts, const QString& folder) {
    prompts.finished = false;
    window.open_dropped({QUrl::fromLocalFile(folder)});
    while (!prompts.finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_WindowDropFolder(benchmark::State& state) {
    app();
    const int files = static_cast<int>(state.range(0));
    QTemporaryDir home;
    qputenv("APPDATA", home.path().toUtf8());
    platform::ensure_app_data_dir();
    storage::save_master_password_setting(false);
    QFile ini(QDir(platform::app_data_dir()).filePath(QStringLiteral("config.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[general]\ndelete_mode = none\n");
    ini.close();

    DropPrompts prompts;
    MemoryStore store;
    shell::MainWindow window(platform::Context{prompts, store});
    window.set_password(QStringLiteral("bench password"));
    const QString plain = QDir(home.path()).filePath(QStringLiteral("plain"));
    const QString sealed = QDir(home.path()).filePath(QStringLiteral("sealed"));
    QDir().mkpath(plain);
    QDir().mkpath(sealed);
    const QByteArray data(1024, 'k');
    for (int i = 0; i < files; ++i) {
        QFile f(QDir(plain).filePath(QStringLiteral("f%1.bin").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    const bool decrypts = state.range(1) != 0;
    for (auto _ : state) {
        if (decrypts) {
            state.PauseTiming();
            drop(window, prompts, plain);
            for (const QString& name : QDir(plain).entryList({QStringLiteral("*.vqel")}))
                QFile::rename(QDir(plain).filePath(name), QDir(sealed).filePath(name));
            state.ResumeTiming();
            drop(window, prompts, sealed);
            state.PauseTiming();
            QDir(sealed).removeRecursively();
            QDir().mkpath(sealed);
            state.ResumeTiming();
        } else {
            drop(window, prompts, plain);
            state.PauseTiming();
            for (const QString& name : QDir(plain).entryList({QStringLiteral("*.vqel")}))
                QFile::remove(QDir(plain).filePath(name));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_WindowDropFolder)
    ->ArgNames({"files", "decrypt"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
