// encrypt and decrypt: the password-mode container from the command line.

#include <QFileInfo>

#include "cli_command.h"
#include "cli_session.h"
#include "container/container.h"
#include "platform/errors.h"

namespace kessvane {

namespace {

const QString MEMO = QStringLiteral("memo");
const QString PASSWORD_STDIN = QStringLiteral("password-stdin");
const QString WAV = QStringLiteral("wav");
// The decryption's box for a payload that is no container (its other retry box is a wrong
// password): the first is an unreadable container, the second a failed operation.
const QString FORMAT_INVALID_TEXT = QStringLiteral("ファイル形式が不正です");

void add_common_options(QCommandLineParser& parser) {
    parser.addOption({MEMO, QStringLiteral("チェーンに記録するメモ"), QStringLiteral("TEXT")});
    parser.addOption({PASSWORD_STDIN,
                      QStringLiteral("パスワードを端末からではなく標準入力の 1 行から読みます")});
}

void add_encrypt_options(QCommandLineParser& parser) {
    parser.addOption({WAV, QStringLiteral("音声形式 (.vqelwav) で書き出します")});
    add_common_options(parser);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("暗号化するファイル"),
                                 QStringLiteral("FILE..."));
}

int run_encrypt(CliSession& s) {
    const QStringList files = s.arguments();
    if (!all_files_readable(files)) return EXIT_USAGE;
    int status = EXIT_OK;
    auto password = s.read_password(s.options.isSet(PASSWORD_STDIN), true, status);
    if (!password) return status;
    // The same check as the main window's: a password-mode container needs a password.
    if (password->isEmpty()) {
        cli_error(QStringLiteral("パスワードを入力してください。"));
        return EXIT_FAILED;
    }
    status = EXIT_OK;
    for (const QString& file : files) {
        try {
            // encrypt asks for its file; the answer is the one from the command line.
            s.prompts.answer_next_open_file(QFileInfo(file).absoluteFilePath());
            encrypt(s.ctx, *password, s.options.value(MEMO), s.options.isSet(WAV));
        } catch (const std::exception& e) {
            cli_error(QStringLiteral("%1: %2").arg(file, error_text(e)));
            status = EXIT_FAILED;
        }
    }
    return status;
}

void add_decrypt_options(QCommandLineParser& parser) {
    add_common_options(parser);
    parser.addPositionalArgument(QStringLiteral("CONTAINER"),
                                 QStringLiteral("復号する .vqel または .vqelwav ファイル"),
                                 QStringLiteral("CONTAINER..."));
}

// The exit status of one decryption, from its result and the boxes it showed.
int decrypt_one(CliSession& s, const QString& path, const QString& password) {
    s.prompts.reset_errors();
    try {
        const DecryptStatus result = decrypt(s.ctx, path, password, s.options.value(MEMO));
        if (result == DecryptStatus::Retry) {
            return s.prompts.last_error() == FORMAT_INVALID_TEXT ? EXIT_USAGE : EXIT_FAILED;
        }
        // Done after an error box: the WAV form could not be restored.
        return s.prompts.errors_shown() > 0 ? EXIT_USAGE : EXIT_OK;
    } catch (const XzFormatError& e) {
        cli_error(
            QStringLiteral(
                "%1: xz 形式のコンテナではありません（RSA暗号化ファイルの可能性があります）: %2")
                .arg(path, error_text(e)));
        return EXIT_USAGE;
    } catch (const XzTruncatedError& e) {
        cli_error(QStringLiteral("%1: コンテナが途中で切れています: %2").arg(path, error_text(e)));
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        cli_error(QStringLiteral("%1: %2").arg(path, error_text(e)));
        return EXIT_FAILED;
    }
}

int run_decrypt(CliSession& s) {
    const QStringList containers = s.arguments();
    if (!all_files_readable(containers)) return EXIT_USAGE;
    int status = EXIT_OK;
    auto password = s.read_password(s.options.isSet(PASSWORD_STDIN), false, status);
    if (!password) return status;
    status = EXIT_OK;
    for (const QString& path : containers) {
        status = std::max(status, decrypt_one(s, QFileInfo(path).absoluteFilePath(), *password));
    }
    return status;
}

const CliRegistration encrypt_command{{
    QStringLiteral("encrypt"),
    QStringLiteral("[--wav] [--memo TEXT] [--password-stdin] FILE..."),
    QStringLiteral("ファイルをパスワードで暗号化します (.vqel / .vqelwav)"),
    add_encrypt_options,
    run_encrypt,
}};

const CliRegistration decrypt_command{{
    QStringLiteral("decrypt"),
    QStringLiteral("[--memo TEXT] [--password-stdin] CONTAINER..."),
    QStringLiteral("パスワードで暗号化したコンテナを復号します"),
    add_decrypt_options,
    run_decrypt,
}};

}  // namespace

}  // namespace kessvane
