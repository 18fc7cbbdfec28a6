// The main window while a command runs, as a person watches it: one bar that only moves
// forward over every piece of the command with the word for each, a cancel at each moment that
// says what it left on disk, refused controls that look it, and a layout that stays put.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "container/container.h"
#include "platform/background_runner.h"
#include "platform/credential_store.h"
#include "platform/work.h"
#include "shell/main_window.h"
#include "shell/work_progress_window.h"
#include "storage/file_disposal.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;

class MainWindowProgress : public ::testing::Test {
protected:
    void SetUp() override {
        // Every piece an encryption can have: the read-back and a three-pass overwrite.
        write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s),
                    "[general]\ndelete_mode = auto\n[security]\nsecure_delete = true\n"
                    "secure_passes = 3\n");
        storage::set_rsa_mode_enabled(false);
        window = std::make_unique<MainWindow>(ctx);
        window->show();
        window->set_password(u"pw"_s);
        runner = window->findChild<BackgroundRunner*>();
        panel = window->findChild<WorkProgressPanel*>();
        ASSERT_TRUE(runner && panel);
    }

    QString make_source(qint64 size) {
        const QString path = env.path(u"資料.bin"_s);
        QByteArray data(size, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
        write_bytes(path, data);
        return path;
    }

    QStringList folder() const {
        return QDir(env.root()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    TempAppData env;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
    std::unique_ptr<MainWindow> window;
    BackgroundRunner* runner = nullptr;
    WorkProgressPanel* panel = nullptr;
};

TEST_F(MainWindowProgress, OneBarMovesOnlyForwardOverEveryPieceOfTheCommand) {
    const QString source = make_source(qint64{24} << 20);
    std::vector<int> values;
    QStringList lines;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        panel->refresh();
        const int v = panel->bar_value();
        if (v >= 0) values.push_back(v);
        const QString line = window->status_text();
        if (lines.isEmpty() || lines.back() != line) lines << line;
    });
    watch.start();
    window->open_dropped({QUrl::fromLocalFile(source)});
    watch.stop();

    ASSERT_FALSE(values.empty());
    for (std::size_t i = 1; i < values.size(); ++i)
        ASSERT_GE(values[i], values[i - 1]) << "sample " << i;
    EXPECT_GT(values.back(), 900);
    // The word for each piece shows in turn, and a time left never reads as nothing left.
    const QString all = lines.join(u'\n');
    for (const QString& word : {u"暗号化中"_s, u"検証中"_s, u"上書き削除中"_s})
        EXPECT_TRUE(all.contains(word)) << word.toStdString() << " in\n" << all.toStdString();
    EXPECT_FALSE(all.contains(u"残り 0:00"_s)) << all.toStdString();
    EXPECT_EQ(window->status_text(), u"完了しました。"_s);
    EXPECT_EQ(panel->bar_value(), 0) << "an empty bar once the command has ended";
    EXPECT_EQ(folder(), QStringList{u"資料.bin.vqel"_s});
}

// A stop at the start of each piece of an encryption: what the folder holds, and what the
// status line says of it.
TEST_F(MainWindowProgress, ACancelSaysWhatItLeftOnDisk) {
    const struct {
        const char* what;
        Phase at;
        QStringList left;
        bool source_whole;
    } cases[] = {
        {"during the encryption", Phase::Encrypting, {u"資料.bin"_s}, true},
        {"during the read-back", Phase::Verifying, {u"資料.bin"_s, u"資料.bin.vqel"_s}, true},
        {"during the overwrite", Phase::Overwriting, {u"資料.bin"_s, u"資料.bin.vqel"_s}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : folder()) QFile::remove(env.path(f));
        const QString source = make_source(qint64{1} << 20);
        const QByteArray before = read_bytes(source);
        const QMetaObject::Connection stop = QObject::connect(
            runner, &BackgroundRunner::stage_started, runner,
            [&, at = c.at](Phase phase) {
                if (phase == at) runner->cancel();
            },
            Qt::DirectConnection);
        window->open_dropped({QUrl::fromLocalFile(source)});
        QObject::disconnect(stop);

        EXPECT_EQ(folder(), c.left);
        if (c.source_whole) {
            EXPECT_EQ(read_bytes(source), before);
        }
        const QString container = source + u".vqel"_s;
        const QString said = c.at == Phase::Encrypting ? cancelled_text()
                             : c.at == Phase::Verifying
                                 ? container::read_back_cancelled_text(container)
                                 : storage::overwrite_cancelled_text(source);
        // The status line is short; what was left on disk, with its path, is said in full in
        // a box, where nothing cuts it off.
        EXPECT_EQ(window->status_text(), cancelled_text());
        std::vector<QString> boxes;
        for (const PromptCall& call : prompts.calls)
            boxes.push_back(call.kind + u'|' + call.title + u'|' + call.text);
        EXPECT_EQ(boxes, c.at == Phase::Encrypting
                             ? std::vector<QString>{}
                             : std::vector<QString>{u"warning|キャンセル|"_s + said});
        prompts.calls.clear();
    }
}

// While a command runs: the commands that would be refused are disabled, the About box leaves
// the work alone, and no widget moves when キャンセル appears.
TEST_F(MainWindowProgress, WhileBusyRefusedControlsLookItAndNothingMoves) {
    KV_NOT_YET_ON_WINDOWS("with the Windows style a frame is 4 px shorter while busy");
    const auto positions = [&] {
        std::map<const QWidget*, QRect> at;
        for (const QWidget* w : window->findChildren<QWidget*>())
            at[w] = QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        return at;
    };
    const QStringList commands{u"encryptButton"_s, u"decryptButton"_s, u"verifyChainButton"_s,
                               u"signButton"_s, u"verifySignatureButton"_s};
    const auto enabled = [&] {
        QStringList out;
        for (const QString& name : commands)
            if (window->findChild<QPushButton*>(name)->isEnabled()) out << name;
        return out;
    };
    QTest::qWait(20);
    const auto idle = positions();
    save_screenshot(*window, u"main-window-idle"_s);
    EXPECT_EQ(enabled(), commands);

    std::map<const QWidget*, QRect> busy;
    QStringList enabled_busy;
    bool cancel_shown = false;
    window->safe_call([&] {
        QTimer::singleShot(50, window.get(), [&] {
            busy = positions();
            save_screenshot(*window, u"main-window-busy"_s);
            enabled_busy = enabled();
            cancel_shown = window->findChild<QPushButton*>(u"cancelButton"_s)->isVisible();
            window->mess();
        });
        run_work(runner, [](const Work& work) {
            work.begin(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            work.advance(10);
        });
    });
    EXPECT_TRUE(cancel_shown);
    EXPECT_TRUE(enabled_busy.isEmpty()) << enabled_busy.join(u' ').toStdString();
    EXPECT_EQ(enabled(), commands);
    for (const auto& [widget, rect] : idle) {
        ASSERT_TRUE(busy.count(widget));
        // The status line is as wide as its text; everything else keeps its place and size.
        const QRect now = busy[widget];
        EXPECT_EQ(now.topLeft(), rect.topLeft()) << widget->objectName().toStdString();
        if (widget->objectName() != u"statusLabel"_s) {
            EXPECT_EQ(now.size(), rect.size())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        } else {
            EXPECT_EQ(now.height(), rect.height());
        }
    }
    // The About box opened during the work did not wait for its OK: the command ended with it
    // still open.
    auto* about = window->findChild<QMessageBox*>(u"aboutBox"_s);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(window->status_text(), u"完了しました。"_s);
    EXPECT_TRUE(prompts.calls.empty());
    about->close();
}

}  // namespace
}  // namespace kessvane::test
