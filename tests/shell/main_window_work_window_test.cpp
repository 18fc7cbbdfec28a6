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

enum class StopBy { CancelButton, ClosingTheWindow };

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
            if (GetParam() == StopBy::CancelButton) {
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else {
                window.close();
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
    EXPECT_TRUE(status_seen.contains(u"MB/s"_s)) << status_seen.toStdString();
    EXPECT_EQ(window.status_text(), u"キャンセルしました。"_s);
    EXPECT_EQ(folder(), before) << "no container, no temporary file";
    EXPECT_EQ(QFileInfo(source).size(), LARGE);
    EXPECT_EQ(prompts.calls.size(), 1u) << "only the file dialog: no box, no second command";
    prompts.expect_drained_and_reset();
    EXPECT_EQ(window.isVisible(), GetParam() == StopBy::CancelButton);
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
                         ::testing::Values(StopBy::CancelButton, StopBy::ClosingTheWindow));

}  // namespace
}  // namespace kessvane::test
