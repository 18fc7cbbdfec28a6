// rsa-encrypt, rsa-decrypt, sign and verify: RSA mode and detached signatures.

#include "cli/cmd_rsa.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>

#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "keys/rqel_file.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "keys/signature_verification.h"
#include "platform/app_paths.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/terminal_text.h"
#include "platform/work.h"

namespace kessvane::cli {

namespace {

// The path of a file written, on standard output; its name may be anyone's choice.
void print_path(const QString& path) {
    std::cout << platform::printable_for_terminal(QDir::toNativeSeparators(path)).toStdString()
              << std::endl;
}

const QString TO = QStringLiteral("to");
const QString KEY = QStringLiteral("key");
const QString SELF = QStringLiteral("self");
const QString VERIFY = QStringLiteral("verify");
const QString FORCE = QStringLiteral("force");

// "self", a label as the key chooser shows it after "Trusted: ", or a PEM file.
std::optional<QString> recipient_key_path(const QString& to) {
    const QString wanted =
        to == SELF ? QStringLiteral("自分の公開鍵") : QStringLiteral("Trusted: ") + to;
    for (const keys::PublicKeyEntry& e : keys::list_available_public_keys()) {
        if (e.name == wanted) return e.path;
    }
    if (to != SELF && QFileInfo(to).isFile()) return to;
    cli_error(QStringLiteral(
                  "%1: 公開鍵が見つかりません（self、信頼済み公開鍵のラベル、または PEM ファイル）")
                  .arg(to));
    return std::nullopt;
}

void add_rsa_encrypt_options(QCommandLineParser& parser) {
    parser.addOption(
        {TO, QStringLiteral("受取人の公開鍵: self、信頼済み公開鍵のラベル、または PEM ファイル"),
         QStringLiteral("KEY")});
    parser.addOption({VERIFY, QStringLiteral("書き込んだ .rqel を読み戻し、使った鍵で認証できるか"
                                             "確かめます")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("暗号化するファイル"),
                                 QStringLiteral("FILE..."));
}

// The container as it is on disk, read back and authenticated with the file key just used.
bool read_back(CliSession& s, const QString& container, const keys::RqelSeal& seal) {
    try {
        platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
            platform::InputFile file(container);
            keys::check_rqel_file(file, &seal, work);
        });
        return true;
    } catch (const std::exception& e) {
        cli_error(QStringLiteral("%1: 書き込んだ暗号化ファイルを検証できませんでした: %2")
                      .arg(QDir::toNativeSeparators(container), platform::error_text(e)));
        return false;
    }
}

int run_rsa_encrypt(CliSession& s) {
    if (!s.options.isSet(TO)) {
        cli_error(QStringLiteral("--to を指定してください"));
        return EXIT_USAGE;
    }
    const QStringList files = s.arguments();
    if (!all_files_readable(files)) return EXIT_USAGE;
    const std::optional<QString> key_path = recipient_key_path(s.options.value(TO));
    if (!key_path) return EXIT_USAGE;
    int status = EXIT_OK;
    try {
        platform::PKey key = keys::load_recipient_key(s.ctx, *key_path);
        for (const QString& file : files) {
            const QString out = file + QStringLiteral(".rqel");
            keys::RqelSeal seal;
            platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
                seal = keys::seal_file_for_key(key.get(), file, out, work);
            });
            if (s.options.isSet(VERIFY) && !read_back(s, out, seal)) {
                status = EXIT_FAILED;
                continue;
            }
            print_path(out);
        }
    } catch (const std::exception& e) {
        cli_error(platform::error_text(e));
        return EXIT_FAILED;
    }
    return status;
}

void add_rsa_decrypt_options(QCommandLineParser& parser) {
    parser.addOption({FORCE, QStringLiteral("復号先に同じ名前のファイルがあっても上書きします")});
    parser.addPositionalArgument(QStringLiteral("CONTAINER"),
                                 QStringLiteral("復号する .rqel ファイル"),
                                 QStringLiteral("CONTAINER..."));
}

int run_rsa_decrypt(CliSession& s) {
    const QStringList containers = s.arguments();
    if (!all_files_readable(containers)) return EXIT_USAGE;
    int status = EXIT_OK;
    for (const QString& path : containers) {
        // A .rqel can come from anyone holding the public key: it replaces nothing of the
        // owner's unless told to.
        const QString target = keys::rsa_output_path(path);
        if (!s.options.isSet(FORCE) && keys::output_exists(target)) {
            cli_error(QStringLiteral("%1: 復号先のファイルが既に存在します。上書きするには "
                                     "--force を指定してください")
                          .arg(QDir::toNativeSeparators(target)));
            status = std::max<int>(status, EXIT_FAILED);
            continue;
        }
        try {
            const std::optional<QString> out =
                keys::decrypt_rsa_file(s.ctx, path, target, platform::user_name(), QString());
            if (out) {
                print_path(*out);
            } else {
                status = std::max<int>(status, EXIT_FAILED);
            }
        } catch (const std::exception& e) {
            cli_error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                   platform::error_text(e)));
            status = std::max<int>(status, EXIT_FAILED);
        }
    }
    return status;
}

void add_sign_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("署名するファイル"),
                                 QStringLiteral("FILE..."));
}

int run_sign(CliSession& s) {
    const QStringList files = s.arguments();
    if (!all_files_readable(files)) return EXIT_USAGE;
    int status = EXIT_OK;
    for (const QString& file : files) {
        if (!keys::sign_file(s.ctx, file)) status = EXIT_FAILED;
        if (cancel_signal() != 0) break;
    }
    return status;
}

void add_verify_options(QCommandLineParser& parser) {
    parser.addOption({KEY, QStringLiteral("最初に試す公開鍵ファイル"), QStringLiteral("KEY.pem")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("署名を検証するファイル"));
}

int run_verify(CliSession& s) {
    const QString file = s.arguments().first();
    if (!all_files_readable({file, keys::get_signature_filename(file)})) return EXIT_USAGE;
    std::optional<QString> key;
    if (s.options.isSet(KEY)) key = s.options.value(KEY);
    // Picking a key file needs a dialog; here the keys are named on the command line.
    return keys::verify_file_signature(s.ctx, file, key, nullptr, false) ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

CliCommand rsa_encrypt_command() {
    return {
        QStringLiteral("rsa-encrypt"),
        QStringLiteral("--to self|LABEL|KEY.pem [--verify] FILE..."),
        QStringLiteral("ファイルを公開鍵で暗号化します (.rqel)"),
        add_rsa_encrypt_options,
        run_rsa_encrypt,
    };
}

CliCommand rsa_decrypt_command() {
    return {
        QStringLiteral("rsa-decrypt"),
        QStringLiteral("[--force] CONTAINER..."),
        QStringLiteral("RSA暗号ファイル (.rqel) を自分の秘密鍵で復号します"),
        add_rsa_decrypt_options,
        run_rsa_decrypt,
    };
}

CliCommand sign_command() {
    return {
        QStringLiteral("sign"),
        QStringLiteral("FILE..."),
        QStringLiteral("ファイルに自分の秘密鍵で署名します (.sig)"),
        add_sign_options,
        run_sign,
    };
}

CliCommand verify_command() {
    return {
        QStringLiteral("verify"),
        QStringLiteral("FILE [--key KEY.pem]"),
        QStringLiteral("ファイルの署名 (.sig) を検証します"),
        add_verify_options,
        run_verify,
    };
}

}  // namespace kessvane::cli
