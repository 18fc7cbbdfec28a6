// encrypt and decrypt: the password-mode container from the command line.

#include <QFileInfo>

#include "cli_command.h"
#include "cli_progress.h"
#include "cli_session.h"
#include "container/container.h"
#include "container/container_format.h"
#include "platform/errors.h"
#include "platform/secure_bytes.h"
#include "platform/work.h"
#include "terminal_text.h"

namespace kessvane {

namespace {

const QString MEMO = QStringLiteral("memo");
const QString PASSWORD_STDIN = QStringLiteral("password-stdin");
const QString WAV = QStringLiteral("wav");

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

int encrypt_one(CliSession& s, const QString& file, const QString& password) {
    const QString source = QFileInfo(file).absoluteFilePath();
    const QString memo = s.options.value(MEMO);
    warn_if_memo_holds_password(s.ctx, memo, password);
    const PasswordBytes pw(password);
    const EncryptRequest request{source, pw.bytes, memo, s.options.isSet(WAV)};
    EncryptedContainer container;
    run_work(s.ctx.runner, [&](const Work& work) { container = encrypt_container(request, work); });
    return report_encrypted(s.ctx, source, container) == EncryptStatus::Done ? EXIT_OK
                                                                             : EXIT_FAILED;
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
            status = std::max(status, encrypt_one(s, file, *password));
        } catch (const std::exception& e) {
            cli_error(QStringLiteral("%1: %2").arg(file, error_text(e)));
            status = std::max<int>(status, EXIT_FAILED);
        }
        if (cancel_signal() != 0) break;
    }
    wipe(*password);
    return status;
}

void add_decrypt_options(QCommandLineParser& parser) {
    add_common_options(parser);
    parser.addPositionalArgument(QStringLiteral("CONTAINER"),
                                 QStringLiteral("復号する .vqel または .vqelwav ファイル"),
                                 QStringLiteral("CONTAINER..."));
}

// The exit status of a decryption's outcome: a file that is no container counts as a
// usage error, a wrong password as a failed operation.
int status_of(DecryptOutcome outcome) {
    switch (outcome) {
        case DecryptOutcome::Decrypted:
            return EXIT_OK;
        case DecryptOutcome::WrongPassword:
            return EXIT_FAILED;
        case DecryptOutcome::InvalidFormat:
        case DecryptOutcome::WavUnreadable:
        case DecryptOutcome::NoOutputName:
            break;
    }
    return EXIT_USAGE;
}

int decrypt_one(CliSession& s, const QString& path, const QString& password) {
    try {
        DecryptResult result;
        {
            const PasswordBytes pw(password);
            run_work(s.ctx.runner, [&](const Work& work) {
                result = decrypt_container(path, pw.bytes, s.options.value(MEMO), work);
            });
        }
        report_decrypted(s.ctx, path, result);
        if (!result.reason.isEmpty()) {
            cli_error(QStringLiteral("%1: %2").arg(path, printable_for_terminal(result.reason)));
        }
        return status_of(result.outcome);
    } catch (const XzFormatError& e) {
        cli_error(
            QStringLiteral(
                "%1: xz 形式のコンテナではありません（RSA暗号化ファイルの可能性があります）: %2")
                .arg(path, error_text(e)));
        return EXIT_USAGE;
    } catch (const XzTruncatedError& e) {
        cli_error(QStringLiteral("%1: コンテナが途中で切れています: %2").arg(path, error_text(e)));
        return EXIT_USAGE;
    } catch (const XzDataError& e) {
        cli_error(QStringLiteral("%1: コンテナが壊れています: %2").arg(path, error_text(e)));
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
        if (cancel_signal() != 0) break;
    }
    wipe(*password);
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
