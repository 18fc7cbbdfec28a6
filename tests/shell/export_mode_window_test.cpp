// Export mode: the master-password prompt, the order of the export's boxes, and the file it
// writes, checked with the openssl command-line tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "keys/key_store.h"
#include "platform/credential_store.h"
#include "shell/export_mode.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"
#include "ui/qt_prompts.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::ui;
using namespace kessvane::keys;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakePrompts;
using test::PromptCall;

const QString MASTER = u"master pw"_s;
const QString QUESTION =
    u"この操作により、平文の秘密鍵をエクスポートします。\n\n\u26A0\uFE0F "
    u"このファイルは暗号化されません。\n"
    u"第三者に渡すと情報漏洩の危険があります。\n\n本当にエクスポートを続行しますか？"_s;

class ExportMode : public ::testing::Test {
protected:
    void SetUp() override {
        store.secret = MASTER;
        generate_keys(ctx);
        ASSERT_TRUE(QFile::exists(public_key_path()));
        prompts.expect_drained_and_reset();
        // An owner, where there is one, is a window that is never shown.
        prompts.on_call = [this](const PromptCall& call) {
            if (call.owner) {
                EXPECT_FALSE(call.owner->isVisible());
                owner_titles << call.owner->windowTitle();
                owner_sizes << call.owner->size();
            }
            owners << call.owner;
        };
    }
    void TearDown() override {
        prompts.expect_drained_and_reset();
        for (const auto& owner : owners) EXPECT_FALSE(owner) << "a hidden owner was left behind";
    }

    QString export_path() const { return QDir(folder.path()).filePath(u"exported_private.pem"_s); }
    QStringList kinds_and_titles() const {
        QStringList out;
        for (const auto& c : prompts.calls) out << c.kind + u':' + c.title;
        return out;
    }

    test::TempAppData app_data;
    QTemporaryDir folder;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    QList<QPointer<QWidget>> owners;
    QStringList owner_titles;
    QList<QSize> owner_sizes;
};

// Runs openssl; its standard output, with the error stream in `diagnostics`.
QString run_openssl(const QStringList& args, int* status, QString* diagnostics) {
    QProcess p;
    p.start(u"openssl"_s, args);
    p.waitForFinished(60000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    *diagnostics = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(ExportMode, WritesAPlainPkcs1KeyThatOpensslAcceptsAndThatMatchesPublicPem) {
    test::write_bytes(export_path(), "old content");
    QFile::setPermissions(export_path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    prompts.text(MASTER).yes_no(true).file(folder.path());

    testing::internal::CaptureStdout();
    EXPECT_EQ(run_export_mode(ctx), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 1), "\n");

    EXPECT_EQ(kinds_and_titles(),
              (QStringList{u"ask_text:マスターパスワード入力"_s, u"ask_yes_no:\u26A0\uFE0F 警告"_s,
                           u"info:フォルダ選択"_s, u"choose_folder:保存先フォルダを選択"_s,
                           u"info:完了"_s}));
    const auto& calls = prompts.calls;
    EXPECT_EQ(calls[0].text, u"Please Master Password >>"_s);
    EXPECT_EQ(calls[0].mask, u'*');
    EXPECT_EQ(calls[1].text, QUESTION);
    EXPECT_EQ(calls[1].default_answer, DefaultAnswer::No);  // Yes writes the key in the clear
    EXPECT_EQ(calls[2].text, u"復号化した秘密鍵を保存するフォルダを選択してください。"_s);
    EXPECT_EQ(calls[4].text,
              u"\u2705 秘密鍵を復号化して保存しました。\n\n保存先:\n"_s + export_path());
    // The prompt has a hidden owner of its own (gone before the boxes come, so its address
    // may well be reused: it is told apart by its title); the export's boxes share another.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(calls[i].owner, calls[1].owner);
    ASSERT_EQ(owner_titles.size(), 5) << "a box without its hidden owner";
    EXPECT_NE(owner_titles[0], owner_titles[1]);
    EXPECT_EQ(owner_titles[1], u"Kessvane - 秘密鍵エクスポート"_s);
    EXPECT_EQ(owner_sizes[1], QSize(400, 200));

    const QByteArray pem = test::read_bytes(export_path());
    EXPECT_TRUE(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n")) << pem.left(40).toStdString();
    EXPECT_TRUE(pem.endsWith("\n-----END RSA PRIVATE KEY-----\n"));
    EXPECT_FALSE(pem.contains('\r'));
    EXPECT_FALSE(pem.contains("ENCRYPTED"));
    EXPECT_EQ(QFileInfo(export_path()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{u"exported_private.pem"_s});

    int status = 0;
    QString diagnostics;
    const QString check = run_openssl({u"rsa"_s, u"-check"_s, u"-noout"_s, u"-in"_s, export_path()},
                                      &status, &diagnostics);
    EXPECT_EQ(status, 0) << check.toStdString() << diagnostics.toStdString();
    // An empty pass phrase would not open a protected key.
    const QString pub =
        run_openssl({u"rsa"_s, u"-in"_s, export_path(), u"-pubout"_s, u"-passin"_s, u"pass:"_s},
                    &status, &diagnostics);
    EXPECT_EQ(status, 0) << diagnostics.toStdString();
    EXPECT_EQ(pub.trimmed(), QString::fromLatin1(test::read_bytes(public_key_path())).trimmed());
}

// The real Qt prompt: a modal dialog on a hidden owner that shows "*" for each character.
TEST(PasswordDialog, RealPromptIsMaskedWithAsterisks) {
    QtPrompts real;
    MemoryStore store;
    Context ctx{real, store, nullptr};
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), u"マスターパスワード入力"_s);
        EXPECT_EQ(dialog->labelText(), u"Please Master Password >>"_s);
        ASSERT_NE(dialog->parentWidget(), nullptr);
        EXPECT_FALSE(dialog->parentWidget()->isVisible());
        auto* entry = dialog->findChild<QLineEdit*>();
        ASSERT_NE(entry, nullptr);
        QTest::keyClicks(entry, u"pw"_s);
        EXPECT_EQ(entry->displayText(), u"**"_s);
        dialog->accept();
    });
    EXPECT_EQ(password_Dialog(ctx), std::optional<QString>(u"pw"_s));
}

struct EarlyEnd {
    const char* name;
    std::optional<QString> registered;
    std::optional<QString> entered;
    int status;
    QString kind;
    QString title;
    QString text;
};

TEST_F(ExportMode, EndsBeforeTheKeyWhenThePasswordIsNotConfirmed) {
    const EarlyEnd cases[] = {
        {"prompt cancelled", MASTER, std::nullopt, 0, u"info"_s, u"情報"_s,
         u"処理がキャンセルされました"_s},
        {"no master password", std::nullopt, MASTER, 1, u"error"_s, u"Error"_s,
         u"マスターパスワードが未設定です"_s},
        {"wrong password", MASTER, u"master pw "_s, 0, u"error"_s, u"エラー"_s,
         u"マスターパスワードが一致しません"_s},
        {"empty entry", MASTER, u""_s, 0, u"error"_s, u"エラー"_s,
         u"マスターパスワードが一致しません"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.secret = c.registered;
        prompts.text(c.entered);
        EXPECT_EQ(run_export_mode(ctx), c.status);
        ASSERT_EQ(prompts.calls.size(), 2u) << kinds_and_titles().join(u", "_s).toStdString();
        EXPECT_NE(prompts.calls[0].owner, nullptr) << "the prompt has a hidden owner";
        EXPECT_EQ(prompts.calls[1].kind, c.kind);
        EXPECT_EQ(prompts.calls[1].title, c.title);
        EXPECT_EQ(prompts.calls[1].text, c.text);
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
        prompts.expect_drained_and_reset();
    }
}

TEST_F(ExportMode, KeyThatCannotBeLoadedIsReportedBeforeAnyQuestion) {
    ASSERT_TRUE(QFile::remove(QDir(key_dir()).filePath(u"private_key.enc"_s)));
    prompts.text(MASTER);
    EXPECT_EQ(run_export_mode(ctx), 0);
    EXPECT_EQ(kinds_and_titles(),
              (QStringList{u"ask_text:マスターパスワード入力"_s, u"error:エラー"_s}));
    EXPECT_EQ(
        prompts.calls[1].text,
        u"\u274C 復号化または保存中にエラーが発生しました:\n暗号化された秘密鍵ファイルが見つかりません。"_s);
}

TEST_F(ExportMode, DecliningOrCancellingTheFolderWritesNothing) {
    prompts.text(MASTER).yes_no(false);
    EXPECT_EQ(run_export_mode(ctx), 0);
    EXPECT_EQ(prompts.calls.back().kind, u"info"_s);
    EXPECT_EQ(prompts.calls.back().title, u"キャンセル"_s);
    EXPECT_EQ(prompts.calls.back().text, u"エクスポートを中止しました。"_s);
    prompts.expect_drained_and_reset();

    prompts.text(MASTER).yes_no(true).file(u""_s);
    EXPECT_EQ(run_export_mode(ctx), 0);
    EXPECT_EQ(prompts.calls.back().kind, u"warning"_s);
    EXPECT_EQ(prompts.calls.back().title, u"キャンセル"_s);
    EXPECT_EQ(prompts.calls.back().text, u"エクスポートをキャンセルしました。"_s);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Each folder refuses the file in its own way; nothing of the key may be left behind.
TEST_F(ExportMode, FolderThatCannotBeWrittenGetsTheErrorBoxAndKeepsNothing) {
    const QString read_only = QDir(folder.path()).filePath(u"read-only"_s);
    const QString not_a_folder = QDir(folder.path()).filePath(u"plain-file"_s);
    const QString blocked = QDir(folder.path()).filePath(u"blocked"_s);
    QDir().mkpath(read_only);
    QFile::setPermissions(read_only, QFile::ReadOwner | QFile::ExeOwner);
    test::write_bytes(not_a_folder, "x");
    QDir().mkpath(QDir(blocked).filePath(u"exported_private.pem"_s));

    QStringList targets{not_a_folder, blocked};
    // Permission bits do not stop root; the kernel's own folders stop everyone.
    targets << (access(QFile::encodeName(read_only).constData(), W_OK) != 0 ? read_only
                                                                            : u"/proc"_s);
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        prompts.text(MASTER).yes_no(true).file(target);
        EXPECT_EQ(run_export_mode(ctx), 0);
        ASSERT_EQ(prompts.calls.back().kind, u"error"_s);
        EXPECT_EQ(prompts.calls.back().title, u"エラー"_s);
        EXPECT_TRUE(prompts.calls.back().text.startsWith(
            u"\u274C 復号化または保存中にエラーが発生しました:\n"_s));
        prompts.expect_drained_and_reset();
    }
    EXPECT_TRUE(QDir(read_only).isEmpty());
    EXPECT_EQ(QDir(blocked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"exported_private.pem"_s});
    EXPECT_FALSE(QFile::exists(u"/proc/exported_private.pem"_s));
    QFile::setPermissions(read_only, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
}  // namespace kessvane
