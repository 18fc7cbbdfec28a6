// Files dropped on the main window: real QDragEnterEvent and QDropEvent carrying file URLs,
// real containers in a temporary APPDATA, FakePrompts for the boxes, fakes for the RSA and
// signature commands (whose own tests live with the keys).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <ostream>

#include "container/container_core.h"
#include "container/container_internal.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/trusted_keys.h"
#include "platform/credential_store.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "shell/main_window.h"
#include "shell/main_window_commands.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/screenshot.h"
#include "support/test_env.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::storage;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;

class MainWindowDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s),
                    "[general]\r\ndelete_mode = none\r\n");
        set_rsa_mode_enabled(false);
        // The RSA and signature commands record the file they were given and answer with the
        // boxes of their own, through the context they were given.
        commands.rsa_encrypt = [this](Context&, const MainWindowCommands::ChosenFile& file) {
            given << u"rsa_encrypt "_s + file.value_or(u"(dialog)"_s);
            return std::optional<QString>(file.value_or(QString()) + u".rqel"_s);
        };
        commands.rsa_decrypt = [this](Context&, const MainWindowCommands::ChosenFile& file) {
            given << u"rsa_decrypt "_s + file.value_or(u"(dialog)"_s);
            return std::optional<QString>(file.value_or(QString()).chopped(5));
        };
        commands.verify_signature = [this](Context& ctx,
                                           const MainWindowCommands::ChosenFile& file) {
            given << u"verify "_s + file.value_or(u"(dialog)"_s);
            if (on_verify) on_verify();
            ctx.prompts.info(ctx.owner, u"検証成功"_s, u"署名は有効です。"_s);
        };
        // Their steps in a run over several files answer by value, as told to.
        commands.choose_recipient = [this](Context&, int count) -> std::optional<QString> {
            given << u"choose_recipient %1"_s.arg(count);
            return u"recipient.pem"_s;
        };
        commands.rsa_encrypt_file = [this](Context&, const QString& file, const QString& key) {
            given << u"rsa_encrypt_file "_s + file + u" for "_s + key;
            if (rsa_encrypted_to) return *rsa_encrypted_to;
            return std::optional(keys::RqelEncryptResult{
                keys::RqelEncryptOutcome::Encrypted, file + u".rqel"_s, {}});
        };
        commands.rsa_decrypt_file = [this](Context&, const QString& file) {
            given << u"rsa_decrypt_file "_s + file;
            if (rsa_decrypted) return *rsa_decrypted;
            return std::optional(keys::RqelDecryptResult{
                keys::RqelDecryptOutcome::Decrypted, file.chopped(5), {}, {}});
        };
        commands.find_signer = [this](Context&, const QString& file) {
            given << u"find_signer "_s + file;
            if (on_verify) on_verify();
            return signer;
        };
        signer.outcome = keys::SignatureOutcome::Verified;
        signer.signer = keys::SignerKind::Trusted;
        signer.label = u"相手"_s;
        signer.key = "key bytes";
    }

    void TearDown() override {
        window.reset();
        prompts.expect_drained_and_reset();
    }

    MainWindow& open() {
        window = std::make_unique<MainWindow>(ctx, commands);
        window->show();
        window->set_password(u"pw"_s);
        return *window;
    }

    // Whether the window asks before working on a drop: several items, or a folder.
    static bool asks_first(const QList<QUrl>& urls) {
        return urls.size() > 1 ||
               (urls.size() == 1 && QFileInfo(urls.front().toLocalFile()).isDir());
    }

    // A drag over the window and the drop, as the platform sends them; true when the window
    // took the drop. The work starts once the drop has returned: wait for its last box. The
    // question asked first is answered with `confirm_drops` (see drop_questions()).
    bool drop(const QList<QUrl>& urls) {
        if (asks_first(urls) && confirm_drops) prompts.answers.push_front(*confirm_drops);
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return dropped.isAccepted();
    }
    bool drop_and_wait(const QList<QUrl>& urls) {
        const bool taken = drop(urls);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes().empty(); }));
        return taken;
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }
    // A path as a summary shows it: below the folder its files share, named in its heading.
    static QString below(const QString& folder, const QString& path) {
        return QDir(folder).relativeFilePath(path);
    }
    QString rel(const QString& path) const { return below(env.root(), path); }
    QString counts_in(const QString& counts, const QString& folder) const {
        return counts + u"\nフォルダ: "_s + folder;
    }
    QString counts(const QString& text) const { return counts_in(text, env.root()); }

    QString make_file(const QString& name, const QByteArray& data) {
        const QString path = env.path(name);
        write_bytes(path, data);
        return path;
    }
    QString make_container(const QString& name, const QByteArray& data) {
        const QString source = make_file(name, data);
        const QString container = encrypt_container({source, "pw", u"memo"_s}, Work()).path;
        QFile::remove(source);
        return container;
    }

    // The boxes shown so far as "kind|title|text", but for the question before a drop; each
    // belongs to the main window.
    std::vector<QString> boxes() const {
        std::vector<QString> out;
        for (const PromptCall& c : prompts.calls) {
            EXPECT_EQ(c.owner, window.get()) << c.kind.toStdString();
            if (c.title == DROP_QUESTION_TITLE) continue;
            out.push_back(c.kind + u'|' + c.title + u'|' + c.text);
        }
        return out;
    }
    // The questions asked before a drop was worked on.
    std::vector<PromptCall> drop_questions() const {
        std::vector<PromptCall> out;
        for (const PromptCall& c : prompts.calls)
            if (c.title == DROP_QUESTION_TITLE) out.push_back(c);
        return out;
    }
    static inline const QString DROP_QUESTION_TITLE = u"ドロップの確認"_s;
    std::optional<bool> confirm_drops = true;

    TempAppData env;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
    MainWindowCommands commands;
    QStringList given;
    std::function<void()> on_verify;
    std::optional<std::optional<keys::RqelEncryptResult>> rsa_encrypted_to;
    std::optional<std::optional<keys::RqelDecryptResult>> rsa_decrypted;
    keys::SignatureResult signer;
    std::unique_ptr<MainWindow> window;
};

// Every kind at once, a file that fails in the middle, one that vanishes while the run goes on,
// a folder, a URL that is no local file and a path that is gone: no file dialog, no box until
// the one summary, and every file done or named with its reason.
TEST_F(MainWindowDropTest, SeveralFilesOfEveryKindEndInOneSummary) {
    const QString plain = make_file(u"入力/報告.txt"_s, "report");
    const QString broken = make_file(u"壊れた.vqel"_s, QByteArray(64, '\x07'));
    const QString sealed = make_container(u"封.txt"_s, "sealed");
    const QString signed_file = make_file(u"署名済み.pdf"_s, "signed");
    const QString signature = make_file(u"署名済み.pdf.sig"_s, "c2ln");
    const QString vanishing = make_file(u"消える.txt"_s, "gone soon");
    const QString rsa = make_file(u"鍵.txt.rqel"_s, "rsa");
    const QString folder_a = make_file(u"フォルダ/一.txt"_s, "1");
    const QString folder_b = make_file(u"フォルダ/二/三.txt"_s, "3");
    const QString link = env.path(u"フォルダ/リンク"_s);
    ASSERT_TRUE(QFile::link(plain, link));
    const QString missing = env.path(u"無い.txt"_s);
    on_verify = [&] { QFile::remove(vanishing); };

    open();
    ASSERT_TRUE(drop_and_wait({url(plain), url(broken), url(sealed), url(signature), url(vanishing),
                               url(rsa), QUrl(u"https://example.com/x.txt"_s), url(missing),
                               url(env.path(u"フォルダ"_s))}));

    const std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 1u) << "one box for the whole run";
    const QString& summary = shown.front();
    EXPECT_TRUE(summary.startsWith(u"warning|処理結果|"_s + counts(u"成功 6 件、失敗 5 件"_s) +
                                   u"\n\n成功:\n"_s))
        << summary.toStdString();
    for (const QString& line : {
             u"・%1 \u2014 完了: 暗号化完了: %1.vqel"_s.arg(rel(plain)),
             u"・%1 \u2014 完了: 復号化完了: %2"_s.arg(rel(sealed), u"封.txt_decrypted"_s),
             u"・%1 \u2014 検証成功: 署名は有効です。 署名者: 相手 FP: %2"_s.arg(
                 rel(signed_file), keys::_sha256_fp("key bytes")),
             u"・%1 \u2014 復号完了: RSA復号に成功しました。 出力: %2"_s.arg(rel(rsa), u"鍵.txt"_s),
             u"・%1 \u2014 完了: 暗号化完了: %1.vqel"_s.arg(rel(folder_a)),
             u"・%1 \u2014 完了: 暗号化完了: %1.vqel"_s.arg(rel(folder_b)),
             u"\n失敗:\n"_s,
             u"・%1 \u2014 エラー: PBKDF2復号に失敗しました。 RSA暗号化ファイルの可能性があります"_s
                 .arg(rel(broken)),
             u"・%1 \u2014 暗号化エラー: "_s.arg(rel(vanishing)),
             u"・https://example.com/x.txt \u2014 ローカルのファイルではありません"_s,
             u"・%1 \u2014 見つかりません"_s.arg(rel(missing)),
             u"・%1 \u2014 シンボリックリンクはたどりません"_s.arg(rel(link)),
         }) {
        EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\nin\n"
                                            << summary.toStdString();
    }
    EXPECT_EQ(given, (QStringList{u"find_signer "_s + signed_file, u"rsa_decrypt_file "_s + rsa}));
    EXPECT_EQ(read_bytes(env.path(u"封.txt_decrypted"_s)), "sealed");
    for (const QString& f : {plain, folder_a, folder_b}) {
        EXPECT_TRUE(QFileInfo(f + u".vqel"_s).isFile()) << f.toStdString();
        EXPECT_TRUE(QFileInfo::exists(f)) << "delete_mode none keeps the source";
    }
    EXPECT_FALSE(QFileInfo::exists(link + u".vqel"_s));
    EXPECT_EQ(read_bytes(broken), QByteArray(64, '\x07'));
    EXPECT_EQ(window->status_text(), u"11 件中 5 件が失敗しました。"_s);
}

// Each step of a run tells a file that was not done in the words of the box its button shows.
TEST_F(MainWindowDropTest, EachStepsFailureIsToldInItsBoxsWords) {
    const QString mismatch = make_file(u"鍵違い.rqel"_s, "r");
    const QString damaged = make_file(u"壊れ.rqel"_s, "r");
    const QString kept = make_file(u"上書きしない.rqel"_s, "r");
    const QString no_key = make_file(u"鍵なし.rqel"_s, "r");
    const QString unsigned_file = make_file(u"不明.pdf"_s, "p");
    make_file(u"不明.pdf.sig"_s, "s");
    const QString malformed = make_file(u"崩れ.pdf"_s, "p");
    make_file(u"崩れ.pdf.sig"_s, "s");
    commands.rsa_decrypt_file = [&](Context&,
                                    const QString& file) -> std::optional<keys::RqelDecryptResult> {
        if (file == mismatch)
            return keys::RqelDecryptResult{keys::RqelDecryptOutcome::KeyMismatch, {}, {}, {}};
        if (file == damaged)
            return keys::RqelDecryptResult{
                keys::RqelDecryptOutcome::Damaged, {}, {}, u"短すぎます"_s};
        if (file == no_key) throw FailureBox(keys::rqel_failure_box(u"鍵がありません"_s));
        return std::nullopt;
    };
    commands.find_signer = [&](Context&, const QString& file) {
        keys::SignatureResult r;
        r.outcome = file == malformed ? keys::SignatureOutcome::Malformed
                                      : keys::SignatureOutcome::NotVerified;
        return r;
    };
    open();
    // As with the button, a signature no known key accepts may be checked with a picked key:
    // the user declines.
    prompts.yes_no(false);
    ASSERT_TRUE(drop_and_wait({url(mismatch), url(damaged), url(kept), url(no_key),
                               url(unsigned_file + u".sig"_s), url(malformed + u".sig"_s)}));
    ASSERT_EQ(prompts.of_kind(u"ask_yes_no"_s).size(), 2u);
    EXPECT_EQ(prompts.of_kind(u"ask_yes_no"_s)[0].title, DROP_QUESTION_TITLE);
    EXPECT_EQ(prompts.of_kind(u"ask_yes_no"_s)[1].title, u"公開鍵が見つかりません"_s);
    std::vector<QString> shown;
    for (const QString& call : boxes()) {
        if (!call.startsWith(u"ask_yes_no|"_s)) shown.push_back(call);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(u"warning|処理結果|成功 0 件、失敗 6 件"_s));
    for (const QString& line : {
             u"・%1 \u2014 エラー: ファイルが破損しているか秘密鍵が一致しません"_s.arg(rel(mismatch)),
             u"・%1 \u2014 復号エラー: 復号に失敗しました: 短すぎます"_s.arg(rel(damaged)),
             u"・%1 \u2014 復号中止: 処理はキャンセルされました。"_s.arg(rel(kept)),
             u"・%1 \u2014 復号エラー: 復号に失敗しました: 鍵がありません"_s.arg(rel(no_key)),
             u"・%1 \u2014 検証失敗: 署名の検証に失敗しました。 公開鍵が未登録か、ファイル/署名が"
             u"改ざんされています。"_s.arg(rel(unsigned_file)),
             u"・%1 \u2014 署名エラー: Base64デコード失敗：署名ファイルが破損しています。"_s.arg(
                 rel(malformed)),
         }) {
        EXPECT_TRUE(shown[0].contains(line)) << line.toStdString() << "\nin\n"
                                             << shown[0].toStdString();
    }
    prompts.expect_drained_and_reset();

    // RSA mode: the chooser, asked once for the run, cancelled; then no key to choose.
    set_rsa_mode_enabled(true);
    const QString one = make_file(u"選ばない.txt"_s, "c");
    const QString two = make_file(u"鍵なし.txt"_s, "k");
    int asked = 0;
    bool keyless = false;
    commands.choose_recipient = [&](Context&, int count) -> std::optional<QString> {
        ++asked;
        EXPECT_EQ(count, 2);
        if (keyless) throw FailureBox(keys::no_public_key_box());
        return std::nullopt;
    };
    for (const auto& [no_key, why] :
         {std::pair{false, u"暗号化中止: 処理はキャンセルされました。"_s},
          std::pair{true, u"鍵エラー: 利用可能な公開鍵が見つかりません"_s}}) {
        keyless = no_key;
        asked = 0;
        window.reset();
        open();
        ASSERT_TRUE(drop_and_wait({url(one), url(two)}));
        EXPECT_EQ(asked, no_key ? 2 : 1) << "a cancelled chooser is not asked again";
        const std::vector<QString> rsa = boxes();
        ASSERT_EQ(rsa.size(), 1u);
        for (const QString& file : {one, two}) {
            EXPECT_TRUE(rsa[0].contains(u"・%1 \u2014 %2"_s.arg(rel(file), why)))
                << rsa[0].toStdString();
        }
        prompts.expect_drained_and_reset();
    }
}

// A password encryption in a run keeps the source whose container does not read back, and
// tells a removal that left the contents under another name.
TEST_F(MainWindowDropTest, ARunTellsWhatBecameOfEachSource) {
    write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s),
                "[general]\ndelete_mode = auto\n[security]\nsecure_delete = true\n"
                "secure_passes = 2\n");
    const QString unverified = make_file(u"壊す.txt"_s, "damaged on disk");
    const QString removed = make_file(u"消える.txt"_s, "removed for good");
    const QString linked = make_file(u"二つの名前.txt"_s, "two names");
    const QString other_name = env.path(u"別名.txt"_s);
    ASSERT_TRUE(::link(QFile::encodeName(linked).constData(),
                       QFile::encodeName(other_name).constData()) == 0);
    set_after_commit_hook([&](const QString& container) {
        if (!container.startsWith(unverified)) return;
        QFile f(container);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 1);
        f.write("\xff");
    });
    open();
    ASSERT_TRUE(drop_and_wait({url(unverified), url(linked), url(removed)}));
    set_after_commit_hook(nullptr);

    // Nothing asks before each removal: the question before the run says what will go, and
    // Enter alone does not start it.
    const std::vector<PromptCall> asked = drop_questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains(
        u"暗号化した 3 件の元のファイルは、確認なしで削除されます（2 回上書きしてから削除）。"_s))
        << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].default_answer, DefaultAnswer::No);
    const std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(u"warning|処理結果|"_s + counts(u"成功 2 件、失敗 1 件"_s)))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(u"・%1 \u2014 完了: 暗号化完了: %1.vqel / 完了: 元のファイルは2 "
                                  u"回上書きしてから削除しました。"_s.arg(rel(removed))))
        << shown[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(removed));
    EXPECT_TRUE(shown[0].contains(
        u"・%1 \u2014 エラー: 書き込んだ暗号化ファイルを検証できませんでした。元のファイルは残しました。 "_s
            .arg(rel(unverified))))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(
        u"・%1 \u2014 完了: 暗号化完了: %1.vqel（警告: %1 には別の名前（ハードリンク）があるため、"_s
            .arg(rel(linked))))
        << shown[0].toStdString();
    EXPECT_EQ(read_bytes(unverified), "damaged on disk");
    EXPECT_FALSE(QFileInfo::exists(linked));
    EXPECT_EQ(read_bytes(other_name), "two names");
}

// One dropped file is the button with the file already chosen: the boxes are the command's own.
TEST_F(MainWindowDropTest, OneFileShowsTheBoxesOfItsCommand) {
    const QString plain = make_file(u"一つ.txt"_s, "one");
    const QString sealed = make_container(u"封.txt"_s, "sealed");
    const QString wrong = make_container(u"別.txt"_s, "other");
    const QString rsa = make_file(u"r.rqel"_s, "rsa");
    const struct {
        QString dropped;
        std::vector<QString> boxes;
    } cases[] = {
        {plain, {u"info|完了|暗号化完了:\n"_s + plain + u".vqel"_s}},
        {sealed, {u"info|完了|復号化完了:\n"_s + env.path(u"封.txt_decrypted"_s)}},
        {rsa, {u"info|復号完了|RSA復号に成功しました。\n出力: "_s + env.path(u"r"_s)}},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped.toStdString());
        ASSERT_TRUE(drop_and_wait({url(c.dropped)}));
        EXPECT_EQ(boxes(), c.boxes);
        prompts.expect_drained_and_reset();
    }
    window->set_password(u"not the password"_s);
    ASSERT_TRUE(drop_and_wait({url(wrong)}));
    EXPECT_EQ(
        boxes(),
        std::vector<QString>{
            u"error|エラー|復号失敗：パスワードが間違っているか、ファイルが改ざんされています。"_s});
    EXPECT_FALSE(QFileInfo::exists(env.path(u"別.txt_decrypted"_s)));
}

// The password check of the buttons: a password-mode file needs the typed password; in RSA mode
// a plain file goes to the key chooser's command without one.
TEST_F(MainWindowDropTest, PasswordCheckFollowsTheWindowsMode) {
    const QString plain = make_file(u"a.txt"_s, "a");
    open();
    window->set_password(QString());
    ASSERT_TRUE(drop_and_wait({url(plain)}));
    EXPECT_EQ(boxes(), std::vector<QString>{u"warning|Kessvane|パスワードを入力してください。"_s});
    EXPECT_FALSE(QFileInfo::exists(plain + u".vqel"_s));
    prompts.expect_drained_and_reset();

    set_rsa_mode_enabled(true);
    ASSERT_TRUE(drop_and_wait({url(plain)}));
    EXPECT_EQ(given, QStringList{u"rsa_encrypt "_s + plain});
    EXPECT_EQ(boxes(), std::vector<QString>{u"info|暗号化完了|RSA暗号化に成功しました。\n出力: "_s +
                                            plain + u".rqel"_s});
    prompts.expect_drained_and_reset();

    // A container still needs the password, whatever the mode; it is asked for before what the
    // drop will do is.
    const QString sealed = make_container(u"封.txt"_s, "sealed");
    confirm_drops.reset();
    ASSERT_TRUE(drop_and_wait({url(plain), url(sealed)}));
    EXPECT_EQ(boxes(), std::vector<QString>{u"warning|Kessvane|パスワードを入力してください。"_s});
    EXPECT_EQ(given.size(), 1);
    prompts.expect_drained_and_reset();

    // A password no container can take: said in a box, and no file is touched, whether the
    // run works ahead on several cores or file by file.
    set_rsa_mode_enabled(false);
    window->set_password(u"パスワード"_s);
    confirm_drops = true;
    ASSERT_TRUE(drop_and_wait({url(plain), url(sealed)}));
    const std::vector<QString> shown = boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().contains(u"パスワードに使用できない文字が含まれています。"_s))
        << shown.back().toStdString();
    EXPECT_FALSE(QFileInfo::exists(plain + u".vqel"_s));
    EXPECT_FALSE(QFileInfo::exists(env.path(u"封.txt_decrypted"_s)));
    EXPECT_EQ(read_bytes(plain), "a");
}

// Only the boxes wait for the summary: a question a command asks on the way (here the disposal
// question of delete_mode ask) still reaches the user, file by file, and is obeyed.
TEST_F(MainWindowDropTest, QuestionsStillReachTheUserDuringARun) {
    write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s), "[general]\ndelete_mode = ask\n");
    const QString kept = make_file(u"残す.txt"_s, "keep");
    const QString removed = make_file(u"消す.txt"_s, "remove");
    open();
    prompts.yes_no(false).yes_no(true);
    ASSERT_TRUE(drop_and_wait({url(kept), url(removed)}));

    const std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], u"ask_yes_no|削除確認|%1\nを削除しますか？"_s.arg(kept));
    EXPECT_EQ(shown[1], u"ask_yes_no|削除確認|%1\nを削除しますか？"_s.arg(removed));
    EXPECT_TRUE(shown[2].startsWith(u"info|完了|成功 2 件、失敗 0 件"_s)) << shown[2].toStdString();
    // The file kept is told as kept: the user cancelled nothing.
    EXPECT_TRUE(shown[2].contains(u"完了: 元のファイルは残しました（削除しないを選びました）。"_s))
        << shown[2].toStdString();
    EXPECT_FALSE(shown[2].contains(u"キャンセル"_s));
    EXPECT_TRUE(shown[2].contains(u"完了: 削除しました。"_s));
    EXPECT_EQ(read_bytes(kept), "keep");
    EXPECT_FALSE(QFileInfo::exists(removed));
    EXPECT_TRUE(QFileInfo(removed + u".vqel"_s).isFile());
}

// What a drop works with is read once, when it is dropped: a mode, a delete mode and a password
// changed while it runs (the settings window stays usable) apply to the next drop, so that no
// run seals half its files one way and half the other.
TEST_F(MainWindowDropTest, SettingsChangedDuringARunApplyToTheNextRun) {
    const QString config = QDir(env.app_dir()).filePath(u"config.ini"_s);
    write_bytes(config, "[general]\ndelete_mode = ask\n");
    const QString first = make_file(u"1.txt"_s, "one");
    const QString second = make_file(u"2.txt"_s, "two");
    open();
    prompts.yes_no(false).yes_no(false);
    prompts.on_call = [&](const PromptCall& c) {
        if (c.title != u"削除確認") return;
        set_rsa_mode_enabled(true);
        write_bytes(config, "[general]\ndelete_mode = none\n");
        window->set_password(u"changed"_s);
    };
    ASSERT_TRUE(drop_and_wait({url(first), url(second)}));
    prompts.on_call = nullptr;

    EXPECT_TRUE(given.isEmpty()) << given.join(u"; "_s).toStdString();
    const std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], u"ask_yes_no|削除確認|%1\nを削除しますか？"_s.arg(second));
    for (const auto& [source, data] : {std::pair{first, "one"}, std::pair{second, "two"}}) {
        const DecryptResult opened = decrypt_container(source + u".vqel"_s, "pw", {}, Work());
        ASSERT_EQ(opened.outcome, DecryptOutcome::Decrypted) << source.toStdString();
        EXPECT_EQ(read_bytes(opened.output), data);
    }
}

// The files of a dropped folder are worked on one after the other: one whose name has become a
// link by the time its turn comes (here while the first file's disposal question is open) is
// not worked on, and the summary says why; the file the link leads to is left alone.
TEST_F(MainWindowDropTest, AFileOfAFolderThatBecameALinkIsNotWorkedOn) {
    write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s), "[general]\ndelete_mode = ask\n");
    const QString first = make_file(u"束/1.txt"_s, "one");
    const QString second = make_file(u"束/2.txt"_s, "two");
    const QString outside = make_file(u"外.txt"_s, "outside");
    open();
    prompts.yes_no(false);
    prompts.on_call = [&](const PromptCall& c) {
        if (c.kind != u"ask_yes_no" || c.title != u"削除確認") return;
        QFile::remove(second);
        QFile::link(outside, second);
    };
    ASSERT_TRUE(drop_and_wait({url(env.path(u"束"_s))}));
    prompts.on_call = nullptr;

    const std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], u"ask_yes_no|削除確認|%1\nを削除しますか？"_s.arg(first));
    EXPECT_TRUE(shown[1].startsWith(u"warning|処理結果|成功 1 件、失敗 1 件"_s))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(
        u"・%1 \u2014 "_s.arg(below(env.path(u"束"_s), second)) +
        u"一覧にした後でシンボリックリンクに置き換えられたため、処理していません"_s))
        << shown[1].toStdString();
    EXPECT_TRUE(QFileInfo(first + u".vqel"_s).isFile());
    EXPECT_FALSE(QFileInfo::exists(second + u".vqel"_s));
    EXPECT_FALSE(QFileInfo::exists(outside + u".vqel"_s));
    EXPECT_EQ(read_bytes(outside), "outside");
}

// The bar and the status follow the whole run; the cancel button stops it in the middle of a
// file, and the summary names that file and the ones not reached, none of them touched.
TEST_F(MainWindowDropTest, CancelStopsTheRunAndTheSummarySaysWhereItStopped) {
    const QString first = make_file(u"1.txt"_s, "one");
    const QString large = env.path(u"2.bin"_s);
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64{512} << 20));  // sparse: no disk until sealed
    }
    const QString last = make_file(u"3.txt"_s, "three");
    open();
    auto* bar = window->findChild<QProgressBar*>(u"progressBar"_s);
    auto* cancel = window->findChild<QPushButton*>(u"cancelButton"_s);
    ASSERT_TRUE(bar && cancel);
    QString status_seen;
    int bar_seen = 0;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString status = window->status_text();
        if (!status_seen.isEmpty() || !status.contains(u"2/3"_s) || !status.contains(u"MB/s"_s)) {
            return;
        }
        status_seen = status;
        bar_seen = bar->value();
        save_screenshot(*window, u"batch-in-progress"_s);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watch.start();
    ASSERT_TRUE(drop_and_wait({url(first), url(large), url(last)}));

    EXPECT_TRUE(status_seen.startsWith(u"2/3  暗号化中  "_s)) << status_seen.toStdString();
    EXPECT_GE(bar_seen, 333) << "the first file of three is done";
    EXPECT_LT(bar_seen, 667);
    EXPECT_EQ(
        boxes(),
        std::vector<QString>{
            u"warning|処理結果|"_s + counts(u"成功 1 件、失敗 2 件"_s) +
            u"\n\n成功:\n・%1 \u2014 完了: 暗号化完了: %1.vqel"
            u"\n\n失敗:\n・%2 \u2014 キャンセルしたため処理していません"
            u"\n・%3 \u2014 キャンセルしたため処理していません"_s.arg(rel(first), rel(large),
                                                                       rel(last))});
    EXPECT_EQ(window->status_text(), u"キャンセルしました。"_s);
    EXPECT_FALSE(QFileInfo::exists(large + u".vqel"_s));
    EXPECT_FALSE(QFileInfo::exists(last + u".vqel"_s));
    EXPECT_EQ(QFileInfo(large).size(), qint64{512} << 20);
}

TEST_F(MainWindowDropTest, ADropWhileBusyIsRefusedAndAnEmptyOneSaysSo) {
    const QString plain = make_file(u"a.txt"_s, "a");
    open();
    bool taken = true;
    window->safe_call([&] { taken = drop({url(plain)}); });
    EXPECT_FALSE(taken);
    QTest::qWait(20);
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_FALSE(QFileInfo::exists(plain + u".vqel"_s));

    ASSERT_TRUE(drop_and_wait({}));
    EXPECT_EQ(boxes(), std::vector<QString>{u"warning|処理結果|処理するファイルがありません。"_s});
}

// Before a drop of several files or of a folder, one question says what will be done, in the
// window's mode; with more than one kind of work in it Enter means No, and No does nothing.
TEST_F(MainWindowDropTest, ADropOfSeveralFilesSaysWhatItWillDoFirst) {
    for (int i = 0; i < 2; ++i) {
        make_file(u"混在/平文%1.txt"_s.arg(i), "plain");
        make_container(u"混在/封%1.txt"_s.arg(i), "sealed");
    }
    const QString lone = make_file(u"一つ/a.txt"_s, "a");
    const QString loose = make_file(u"b.txt"_s, "b");
    const QString folder = env.path(u"混在"_s);
    const struct {
        const char* what;
        bool rsa;
        QList<QUrl> urls;
        QString text;
        DefaultAnswer enter;
    } cases[] = {
        {"plain files and containers",
         false,
         {url(folder)},
         u"2 件を暗号化、2 件を復号します。\n\n実行しますか？"_s,
         DefaultAnswer::No},
        {"the same in RSA mode",
         true,
         {url(folder)},
         u"2 件を公開鍵で暗号化、2 件を復号します。\n\n実行しますか？"_s,
         DefaultAnswer::No},
        {"one kind, and an item that is no file",
         false,
         {url(lone), url(loose), url(env.path(u"無い"_s))},
         u"2 件を暗号化します。\n処理できない 1 件は除きます。\n\n実行しますか？"_s,
         DefaultAnswer::Yes},
        {"a folder of one file",
         false,
         {url(env.path(u"一つ"_s))},
         u"1 件を暗号化します。\n\n実行しますか？"_s,
         DefaultAnswer::Yes},
    };
    confirm_drops = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_rsa_mode_enabled(c.rsa);
        window.reset();
        open();
        ASSERT_TRUE(drop(c.urls));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.calls.empty(); }));
        QTest::qWait(20);
        const std::vector<PromptCall> asked = drop_questions();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, u"ask_yes_no"_s);
        EXPECT_EQ(asked[0].text, c.text);
        EXPECT_EQ(asked[0].default_answer, c.enter);
        // No: nothing was worked on, and nothing more was said.
        EXPECT_EQ(prompts.calls.size(), 1u);
        EXPECT_TRUE(given.isEmpty());
        EXPECT_EQ(window->status_text(), u"待機中"_s);
        prompts.expect_drained_and_reset();
    }
    EXPECT_FALSE(QFileInfo::exists(lone + u".vqel"_s));
    EXPECT_FALSE(QFileInfo::exists(env.path(u"混在/平文0.txt.vqel"_s)));
    EXPECT_FALSE(QFileInfo::exists(env.path(u"混在/封0.txt"_s)));
}

// The window answers every drag of files with Copy, whatever the drag proposes: answered with
// Move, the program the files came from would delete them. A drag that cannot copy is refused.
TEST_F(MainWindowDropTest, EveryDropIsTakenAsACopy) {
    open();
    const struct {
        const char* what;
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        bool taken;
    } cases[] = {
        {"copy proposed", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::NoModifier, true},
        {"move proposed (Shift)", Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, true},
        {"link proposed (Ctrl+Shift)", Qt::CopyAction | Qt::LinkAction,
         Qt::ControlModifier | Qt::ShiftModifier, true},
        {"only a move offered", Qt::MoveAction, Qt::NoModifier, false},
        {"only a link offered", Qt::LinkAction, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString plain = make_file(u"copy.txt"_s, "keep me");
        QFile::remove(plain + u".vqel"_s);
        QMimeData mime;
        mime.setUrls({url(plain)});
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, c.offered, &mime, Qt::LeftButton, c.keys);
        QApplication::sendEvent(window.get(), &enter);
        QDragMoveEvent move(at, c.offered, &mime, Qt::LeftButton, c.keys);
        QApplication::sendEvent(window.get(), &move);
        QDropEvent dropped(QPointF(at), c.offered, &mime, Qt::LeftButton, c.keys);
        QApplication::sendEvent(window.get(), &dropped);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        EXPECT_EQ(move.isAccepted(), c.taken);
        EXPECT_EQ(dropped.isAccepted(), c.taken);
        if (!c.taken) continue;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
        // The file is encrypted, and stays where it was.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompts.calls.empty(); }));
        EXPECT_TRUE(QFile::exists(plain));
        EXPECT_TRUE(QFile::exists(plain + u".vqel"_s));
        prompts.expect_drained_and_reset();
    }
}

// A folder of many files is worked on across the cores, yet comes out as a run alone would
// make it: every file sealed and opened again with its own bytes, the summary in the walk's
// order, one bar that never goes back.
TEST_F(MainWindowDropTest, AFolderOfManyFilesComesOutWholeAndInOrder) {
    constexpr int FILES = 30;
    QStringList plain;
    for (int i = 0; i < FILES; ++i) {
        plain << make_file(u"山/%1.txt"_s.arg(i, 2, 10, QChar(u'0')),
                           QByteArray("file ") + QByteArray::number(i).repeated(i * 97 + 1));
    }
    open();
    auto* bar = window->findChild<QProgressBar*>(u"progressBar"_s);
    ASSERT_NE(bar, nullptr);
    std::vector<int> bar_values;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] { bar_values.push_back(bar->value()); });
    watch.start();
    ASSERT_TRUE(drop_and_wait({url(env.path(u"山"_s))}));
    watch.stop();

    std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    const QString mountain = env.path(u"山"_s);
    QString expected = u"info|完了|"_s +
                       counts_in(u"成功 %1 件、失敗 0 件"_s.arg(FILES), mountain) + u"\n\n成功:"_s;
    for (const QString& f : plain)
        expected += u"\n・%1 \u2014 完了: 暗号化完了: %1.vqel"_s.arg(below(mountain, f));
    EXPECT_EQ(shown[0], expected);
    // Forward only, until the idle bar comes back empty at the end.
    const auto back = std::is_sorted_until(bar_values.begin(), bar_values.end());
    EXPECT_TRUE(std::all_of(back, bar_values.end(), [](int v) { return v <= 0; }))
        << "the bar went back during the run";
    EXPECT_GT(*std::max_element(bar_values.begin(), bar_values.end()), 0);

    // The containers alone, moved to a folder of their own, and opened again.
    QDir().mkpath(env.path(u"封"_s));
    QStringList sealed;
    for (const QString& f : plain) {
        const QString moved = env.path(u"封/"_s + QFileInfo(f).fileName() + u".vqel"_s);
        ASSERT_TRUE(QFile::rename(f + u".vqel"_s, moved));
        sealed << moved;
    }
    prompts.expect_drained_and_reset();
    ASSERT_TRUE(drop_and_wait({url(env.path(u"封"_s))}));
    shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(u"info|完了|成功 %1 件、失敗 0 件"_s.arg(FILES)))
        << shown[0].toStdString();
    for (int i = 0; i < FILES; ++i) {
        const QString out = sealed[i].chopped(5).replace(u".txt"_s, u".txt_decrypted"_s);
        EXPECT_EQ(read_bytes(out), read_bytes(plain[i])) << out.toStdString();
        const auto line_of = [&](int k) {
            return shown[0].indexOf(u"・"_s + below(env.path(u"封"_s), sealed[k]));
        };
        EXPECT_GT(line_of(i), i == 0 ? 0 : line_of(i - 1)) << "in the walk's order";
    }
}

}  // namespace
}  // namespace kessvane::test
