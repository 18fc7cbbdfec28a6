// Long work in the main window as a person meets it: the event loop keeps turning while a
// large file is encrypted or decrypted, the bar rises, a second command is refused, and
// cancelling (the button or closing the window) leaves the folder exactly as it was.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "container/container_core.h"
#include "container/container_format.h"
#include "platform/credential_store.h"
#include "platform/work.h"
#include "shell/main_window.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;

// Large enough that no machine finishes before the bar has moved; sparse, so it costs no disk
// until encrypted, and the work is stopped early. The container for the decryption is made
// in full first, so it is smaller.
constexpr qint64 LARGE = qint64{512} << 20;
constexpr qint64 CONTAINER_SOURCE = qint64{128} << 20;

class NullStore : public CredentialStore {
public:
    std::optional<QString> read() override { return std::nullopt; }
    void write(const QString&) override {}
    void remove() override {}
};

enum class StopBy { CancelButton, EscapeKey, ClosingTheWindow };

class MainWindowWork : public ::testing::TestWithParam<StopBy> {
protected:
    void SetUp() override {
        write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s),
                    "[general]\ndelete_mode = none\n");
        source = env.path(u"video.bin"_s);
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(LARGE));
    }

    static QByteArray digest_of(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        return hash.result();
    }

    QStringList folder() const {
        return QDir(env.root())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Runs `start` while a timer watches the window turn; once the bar has moved, a second
    // command is tried and then the work is stopped as the parameter says.
    void run_and_stop(MainWindow& window, const std::function<void()>& start) {
        auto* bar = window.findChild<QProgressBar*>(u"progressBar"_s);
        auto* cancel = window.findChild<QPushButton*>(u"cancelButton"_s);
        ASSERT_TRUE(bar && cancel);
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            ++ticks;
            // Once the bar has moved and the rate has been measured.
            if (bar->value() <= 0 || !window.status_text().contains(u"MB/s"_s) || stopped) return;
            bar_seen = bar->value();
            status_seen = window.status_text();
            // A second command while busy: no dialog may open.
            QTest::mouseClick(window.findChild<QPushButton*>(u"encryptButton"_s), Qt::LeftButton);
            QTest::keyClick(&window, Qt::Key_Return);
            stopped = true;
            // The button can be read: its whole text has room, and it says what it does.
            cancel_fits = cancel->isVisible() && cancel->height() >= cancel->sizeHint().height() &&
                          cancel->width() >= cancel->sizeHint().width() &&
                          cancel->text() == u"キャンセル"_s && !cancel->toolTip().isEmpty();
            save_screenshot(window, u"work-cancel-button"_s);
            switch (GetParam()) {
                case StopBy::CancelButton:
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    break;
                case StopBy::EscapeKey:
                    QTest::keyClick(&window, Qt::Key_Escape);
                    break;
                case StopBy::ClosingTheWindow:
                    // Closing asks first; the user means it.
                    prompts.yes_no(true);
                    window.close();
                    break;
            }
        });
        watch.start();
        start();
    }

    TempAppData env;
    FakePrompts prompts;
    NullStore store;
    Context ctx{prompts, store};
    QString source;
    int ticks = 0;
    int bar_seen = 0;
    QString status_seen;
    bool stopped = false;
    bool cancel_fits = false;
};

TEST_P(MainWindowWork, EncryptionKeepsTheWindowAliveAndCancelLeavesNothing) {
    MainWindow window(ctx);
    window.show();
    const QStringList before = folder();
    prompts.file(source);
    window.findChild<QLineEdit*>(u"passwordEdit"_s)->setText(u"pw"_s);
    run_and_stop(window, [&] {
        QTest::mouseClick(window.findChild<QPushButton*>(u"encryptButton"_s), Qt::LeftButton);
    });

    EXPECT_GT(ticks, 1);
    EXPECT_GT(bar_seen, 0);
    EXPECT_TRUE(cancel_fits);
    EXPECT_TRUE(status_seen.contains(u"MB/s"_s)) << status_seen.toStdString();
    EXPECT_EQ(window.status_text(), u"キャンセルしました。"_s);
    EXPECT_EQ(folder(), before) << "no container, no temporary file";
    EXPECT_EQ(QFileInfo(source).size(), LARGE);
    const bool closed = GetParam() == StopBy::ClosingTheWindow;
    EXPECT_EQ(prompts.calls.size(), closed ? 2u : 1u)
        << "only the file dialog (and the question before closing): no box, no second command";
    if (closed) {
        EXPECT_EQ(prompts.calls[1].kind, u"ask_yes_no"_s);
        EXPECT_EQ(prompts.calls[1].default_answer, DefaultAnswer::No) << "Enter keeps working";
    }
    prompts.expect_drained_and_reset();
    EXPECT_EQ(window.isVisible(), !closed);
}

TEST_P(MainWindowWork, DecryptionCancelledLeavesTheContainerAsItWas) {
    ASSERT_TRUE(QFile::resize(source, CONTAINER_SOURCE));
    const QString container = encrypt_container({source, "pw", u"memo"_s}, Work()).path;
    const QByteArray before_digest = digest_of(container);
    const QStringList before = folder();

    MainWindow window(ctx);
    window.show();
    prompts.file(container);
    window.findChild<QLineEdit*>(u"passwordEdit"_s)->setText(u"pw"_s);
    run_and_stop(window, [&] {
        QTest::mouseClick(window.findChild<QPushButton*>(u"decryptButton"_s), Qt::LeftButton);
    });

    EXPECT_GT(bar_seen, 0);
    EXPECT_EQ(window.status_text(), u"キャンセルしました。"_s);
    EXPECT_EQ(folder(), before) << "no output, no temporary file";
    EXPECT_EQ(digest_of(container), before_digest) << "no Decrypt block appended";
    prompts.expect_drained_and_reset();
}

INSTANTIATE_TEST_SUITE_P(StopBy, MainWindowWork,
                         ::testing::Values(StopBy::CancelButton, StopBy::EscapeKey,
                                           StopBy::ClosingTheWindow));

// Stopped while the original is being overwritten: a cancel says in a box that the original may
// be partly overwritten; a close lets the overwrite end first, so that no partly overwritten
// original stays behind under its own name, and says so while it waits.
TEST_P(MainWindowWork, AStopDuringTheOverwriteIsToldOrWaitsForItsEnd) {
    if (GetParam() == StopBy::EscapeKey) GTEST_SKIP() << "the same stop as the button";
    write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s),
                "[general]\ndelete_mode = auto\n[security]\nsecure_delete = true\n"
                "secure_passes = 3\n");
    ASSERT_TRUE(QFile::resize(source, CONTAINER_SOURCE));
    MainWindow window(ctx);
    window.show();
    prompts.file(source);
    window.findChild<QLineEdit*>(u"passwordEdit"_s)->setText(u"pw"_s);
    auto* cancel = window.findChild<QPushButton*>(u"cancelButton"_s);
    const bool closing = GetParam() == StopBy::ClosingTheWindow;
    QString status_after_stop;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopped) {
            if (status_after_stop.isEmpty() && window.isVisible()) {
                status_after_stop = window.status_text();
                save_screenshot(window, u"stop-during-overwrite"_s);
            }
            return;
        }
        if (!window.status_text().contains(u"上書き削除中"_s)) return;
        stopped = true;
        if (closing) {
            prompts.yes_no(true);
            window.close();
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    watch.start();
    QTest::mouseClick(window.findChild<QPushButton*>(u"encryptButton"_s), Qt::LeftButton);
    ASSERT_TRUE(stopped) << "the overwrite was not seen";

    const QString container = source + u".vqel"_s;
    EXPECT_TRUE(QFileInfo(container).isFile());
    std::vector<PromptCall> stop_boxes;
    for (const PromptCall& c : prompts.calls)
        if (c.title == u"キャンセル"_s) stop_boxes.push_back(c);
    if (closing) {
        EXPECT_FALSE(QFileInfo::exists(source)) << "the overwrite ran to its end";
        EXPECT_TRUE(stop_boxes.empty());
        EXPECT_TRUE(status_after_stop.startsWith(u"元のファイルの上書き削除を終えてから閉じます。"_s))
            << status_after_stop.toStdString();
        EXPECT_FALSE(window.isVisible());
    } else {
        ASSERT_EQ(stop_boxes.size(), 1u);
        EXPECT_TRUE(stop_boxes[0].text.contains(u"一部が上書きされている可能性があります"_s));
        EXPECT_TRUE(stop_boxes[0].text.contains(QDir::toNativeSeparators(source)));
        EXPECT_EQ(window.status_text(), u"キャンセルしました。"_s);
    }
    prompts.expect_drained_and_reset();
}

}  // namespace
}  // namespace kessvane::test
