#include "cli/login_gate.h"

#include "auth/master_password_manager.h"
#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/errors.h"
#include "platform/secure_bytes.h"
#include "storage/settings_db.h"

namespace kessvane::cli {

namespace {

constexpr int TERMINAL_ATTEMPTS = 3;

// Whether `password` may pass with the login switched off: it is checked when a master
// password is registered. A credential store that cannot be reached is no reason to stop a
// command that needs no login.
bool passes_without_login(platform::CredentialStore& store, const QString& password) {
    try {
        return auth::is_master_password_empty(store) ||
               auth::verify_master_password(store, password);
    } catch (const std::exception&) {
        return true;
    }
}

// --master-password-stdin with the login switched off: the line is taken all the same, so that
// the next reader (the file password) never gets the master password instead. A wrong master
// password stops the command as it would with the login on; otherwise the line is only wiped.
int take_master_password_line(CliSession& session) {
    std::optional<QString> password = session.read_master_password(true, QString());
    if (!password) {
        cli_error(QStringLiteral("標準入力からマスターパスワードを読み取れません"));
        return EXIT_FAILED;
    }
    const bool passes = passes_without_login(session.ctx.store, *password);
    platform::wipe(*password);
    if (passes) return EXIT_OK;
    cli_error(QStringLiteral("マスターパスワードが違います"));
    cli_error(QStringLiteral("ログインに失敗しました"));
    return EXIT_FAILED;
}

int check_master_password(CliSession& session, bool from_stdin) {
    platform::CredentialStore& store = session.ctx.store;
    if (auth::is_master_password_empty(store)) {
        cli_error(QStringLiteral(
            "マスターパスワードが登録されていません。先に Kessvane で登録してください"));
        return EXIT_FAILED;
    }
    const int attempts = from_stdin ? 1 : TERMINAL_ATTEMPTS;
    for (int i = 0; i < attempts; ++i) {
        auto password =
            session.read_master_password(from_stdin, QStringLiteral("マスターパスワード: "));
        if (!password) {
            cli_error(from_stdin ? QStringLiteral("標準入力からマスターパスワードを読み取れません")
                                 : QStringLiteral("端末がありません。マスターパスワードは "
                                                  "--master-password-stdin で渡してください"));
            return EXIT_FAILED;
        }
        const bool verified = auth::verify_master_password(store, *password);
        platform::wipe(*password);
        if (verified) return EXIT_OK;
        cli_error(QStringLiteral("マスターパスワードが違います"));
    }
    cli_error(QStringLiteral("ログインに失敗しました"));
    return EXIT_FAILED;
}

}  // namespace

int run_login_gate(CliSession& session, bool from_stdin) {
    if (!storage::is_master_password_required(true)) {
        return from_stdin ? take_master_password_line(session) : EXIT_OK;
    }
    try {
        return check_master_password(session, from_stdin);
    } catch (const std::exception& e) {
        cli_error(
            QStringLiteral("資格情報ストアを利用できません: %1").arg(platform::error_text(e)));
        return EXIT_FAILED;
    }
}

}  // namespace kessvane::cli
