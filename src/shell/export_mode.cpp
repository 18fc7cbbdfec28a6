#include "shell/export_mode.h"

#include <QDir>
#include <QWidget>
#include <cstring>

#include "auth/master_password_manager.h"
#include "keys/key_decryptor.h"
#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "ui/hidden_owner.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

// U+26A0 U+FE0F and a space, in the question's title and text.
const QString WARNING_SIGN = u"\u26A0\uFE0F "_s;

QString export_question() {
    return u"この操作により、平文の秘密鍵をエクスポートします。\n\n"_s + WARNING_SIGN +
           u"このファイルは暗号化されません。\n第三者に渡すと情報漏洩の危険があります。\n\n"
           u"本当にエクスポートを続行しますか？"_s;
}

// The key in PEM export form plus the line feed that ends the end marker line, so that
// every line of the exported file ends in one LF. Sized once, so that no unwiped copy of
// the key is left behind by a reallocation.
QByteArray exported_pem(EVP_PKEY* key) {
    const platform::SecureBytes pem = keys::private_key_pem(key);
    const auto size = static_cast<qsizetype>(pem.size());
    const bool has_lf = size > 0 && pem.data()[size - 1] == '\n';
    QByteArray text(has_lf ? size : size + 1, '\n');
    std::memcpy(text.data(), pem.data(), pem.size());
    return text;
}

// Wipes the plain key text however the write ends.
struct WipeOnExit {
    QByteArray& data;
    ~WipeOnExit() { platform::wipe(data); }
};

// The steps after the key was loaded: confirmation, folder, write, completion box.
void confirm_and_write(platform::Context& ctx, EVP_PKEY* key) {
    platform::Prompts& prompts = ctx.prompts;
    // Yes writes the key in the clear: only a deliberate answer may do that.
    if (!prompts.ask_yes_no(ctx.owner, WARNING_SIGN + u"警告"_s, export_question(),
                            platform::DefaultAnswer::No)) {
        prompts.info(ctx.owner, u"キャンセル"_s, u"エクスポートを中止しました。"_s);
        return;
    }
    prompts.info(ctx.owner, u"フォルダ選択"_s,
                 u"復号化した秘密鍵を保存するフォルダを選択してください。"_s);
    const QString folder = prompts.choose_folder(ctx.owner, u"保存先フォルダを選択"_s);
    if (folder.isEmpty()) {
        prompts.warning(ctx.owner, u"キャンセル"_s, u"エクスポートをキャンセルしました。"_s);
        return;
    }
    const QString export_path = QDir(folder).absoluteFilePath(EXPORTED_KEY_NAME.toString());
    QByteArray pem = exported_pem(key);
    WipeOnExit wipe_pem{pem};
    platform::write_file_atomic(export_path, pem, platform::FileMode::OwnerOnly);
    prompts.info(ctx.owner, u"完了"_s,
                 u"\u2705 秘密鍵を復号化して保存しました。\n\n保存先:\n"_s +
                     QDir::toNativeSeparators(export_path));
}

}  // namespace

std::optional<QString> password_Dialog(platform::Context& ctx) {
    ui::HiddenOwner owner;
    return ctx.prompts.ask_text(owner.get(), u"マスターパスワード入力"_s,
                                u"Please Master Password >>"_s, u'*');
}

void decrypt_and_export_key_gui(platform::Context& ctx) {
    ui::HiddenOwner owner(u"Kessvane - 秘密鍵エクスポート"_s, QSize(400, 200));
    platform::Context boxed = ctx.with_owner(owner.get());
    try {
        // Loaded before any question, so a missing or unreadable key is reported at once.
        const platform::PKey key = keys::load_private_key(boxed);
        confirm_and_write(boxed, key.get());
    } catch (const std::exception& e) {
        boxed.prompts.error(
            boxed.owner, u"エラー"_s,
            u"\u274C 復号化または保存中にエラーが発生しました:\n"_s + QString::fromUtf8(e.what()));
    }
}

int run_export_mode(platform::Context& ctx) {
    // An empty line on standard output as the mode starts; a caller watching the output reads it.
    platform::plain_line(QString());
    std::optional<QString> entered = password_Dialog(ctx);
    if (!entered) {
        ctx.prompts.info(nullptr, u"情報"_s, u"処理がキャンセルされました"_s);
        return 0;
    }
    if (auth::is_master_password_empty(ctx.store)) {
        ctx.prompts.error(nullptr, u"Error"_s, u"マスターパスワードが未設定です"_s);
        return 1;
    }
    const bool matches = auth::verify_master_password(ctx.store, *entered);
    platform::wipe(*entered);
    if (!matches) {
        ctx.prompts.error(nullptr, u"エラー"_s, u"マスターパスワードが一致しません"_s);
        return 0;
    }
    decrypt_and_export_key_gui(ctx);
    return 0;
}

}  // namespace kessvane::shell
