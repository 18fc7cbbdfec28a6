// rsa-encrypt, rsa-decrypt, sign and verify: RSA mode and detached signatures.

#include "cli/cmd_rsa.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>

#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "keys/key_decryptor.h"
#include "keys/rsa_core.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_key.h"
#include "keys/rsa_signer.h"
#include "keys/signature_verification.h"
#include "platform/app_paths.h"
#include "platform/errors.h"
#include "platform/terminal_text.h"
#include "platform/work.h"

namespace kessvane::cli {

namespace {

// The path of a file written, on standard output; its name may be anyone's choice.
void print_path(const QString& path) {
    // std::endl flushes each path at once, so a reader of a long run sees a file as soon as it is
    // finished.
    std::cout << platform::printable_for_terminal(QDir::toNativeSeparators(path)).toStdString()
              << std::endl;
}

// Option names are given without dashes, as QCommandLineParser expects them. SELF is not an option
// but a value that --to accepts.
const QString TO = QStringLiteral("to");
const QString KEY = QStringLiteral("key");
const QString SELF = QStringLiteral("self");
const QString VERIFY = QStringLiteral("verify");
const QString FORCE = QStringLiteral("force");

// Prints the error and hands back its status, so a caller can return it directly or merge it into
// the status of a longer run.
int failure(const QString& path, const std::exception& e) {
    cli_error(about_file(path, platform::error_text(e)));
    return status_of_key_failure(e);
}

// A known key by its identity (keys::find_known_recipient), or a PEM file.
std::optional<QString> recipient_key_path(const QString& to) {
    // Known keys come first: a PEM file in the working directory whose name also identifies a
    // known key is not the one used.
    if (const std::optional<QString> known = keys::find_known_recipient(to)) return known;
    // "self" is never taken as a file name. When no known key answers to it, the command reports
    // an error even if a file called self exists.
    if (to != SELF && QFileInfo(to).isFile()) return to;
    cli_error(QStringLiteral("%1: 公開鍵が見つかりません（self、信頼済み公開鍵のファイル名、"
                             "フィンガープリント、または PEM ファイル）")
                  .arg(to));
    return std::nullopt;
}

void add_rsa_encrypt_options(QCommandLineParser& parser) {
    parser.addOption(
        {TO,
         QStringLiteral("受取人の公開鍵: self、信頼済み公開鍵のファイル名 "
                        "(.pem は省略可)、SHA-256 フィンガープリント (先頭 16 桁以上)、"
                        "または PEM ファイル"),
         QStringLiteral("KEY")});
    parser.addOption({VERIFY, QStringLiteral("書き込んだ .rqel を読み戻し、使った鍵で認証できるか"
                                             "確かめます")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("暗号化するファイル"),
                                 QStringLiteral("FILE..."));
}

// Arguments, input files and the recipient's key are all checked before the first file is
// encrypted. After that, a failing file only worsens the status and the loop goes on to the next.
int run_rsa_encrypt(CliSession& s) {
    // QCommandLineParser has no required options, so a missing --to has to be caught here.
    if (!s.options.isSet(TO)) {
        cli_error(QStringLiteral("--to を指定してください"));
        return EXIT_USAGE;
    }
    const QStringList files = s.arguments();
    if (!all_files_readable(files)) return EXIT_USAGE;
    const std::optional<QString> key_path = recipient_key_path(s.options.value(TO));
    if (!key_path) return EXIT_USAGE;
    // Owns the key for the whole loop. Each request below borrows it through key.get(), so it must
    // outlive them.
    platform::PKey key;
    try {
        key = keys::load_recipient_key(s.ctx, *key_path);
    } catch (const std::exception& e) {
        // Whatever keeps the recipient's key from being used (no key, unfit, unreadable).
        failure(*key_path, e);
        // The status that failure() returns is dropped on purpose: every cause ends as
        // EXIT_KEY_UNUSABLE, which sets a bad recipient key apart from a file that failed.
        return EXIT_KEY_UNUSABLE;
    }
    int status = EXIT_OK;
    for (const QString& file : files) {
        const keys::RqelEncryptRequest request{file, keys::rqel_path_for(file), key.get(),
                                               s.options.isSet(VERIFY)};
        keys::RqelEncryptResult result;
        try {
            // The work fills result through a reference, so result is declared outside the lambda
            // and read only after run_work has returned.
            platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
                result = keys::encrypt_for_recipient(request, work);
            });
        } catch (const std::exception& e) {
            status = combined_status(status, failure(file, e));
            continue;
        }
        // A failed read-back arrives as an outcome, not as an exception, so it needs its own test.
        // Its path goes into the error line and not to standard output, which therefore lists only
        // files that did not fail.
        if (result.outcome == keys::RqelEncryptOutcome::ReadBackFailed) {
            cli_error(QStringLiteral("%1: 書き込んだ暗号化ファイルを検証できませんでした: %2")
                          .arg(QDir::toNativeSeparators(result.output), result.reason));
            status = combined_status(status, EXIT_FAILED);
            continue;
        }
        print_path(result.output);
    }
    return status;
}

void add_rsa_decrypt_options(QCommandLineParser& parser) {
    parser.addOption({FORCE, QStringLiteral("復号先に同じ名前のファイルがあっても上書きします")});
    parser.addPositionalArgument(QStringLiteral("CONTAINER"),
                                 QStringLiteral("復号する .rqel ファイル"),
                                 QStringLiteral("CONTAINER..."));
}

// Damaged shares the final return, so a value matching no case would also count as damaged, not as
// success.
int status_of(keys::RqelDecryptOutcome outcome) {
    switch (outcome) {
        case keys::RqelDecryptOutcome::Decrypted:
            return EXIT_OK;
        case keys::RqelDecryptOutcome::KeyMismatch:
            return EXIT_WRONG_KEY;
        case keys::RqelDecryptOutcome::Damaged:
            break;
    }
    return EXIT_DAMAGED;
}

// Decrypts one container to target and returns its exit status. The private key is only borrowed.
// Exceptions are reported here and turned into a status, so one bad container does not end the
// caller's loop.
int decrypt_one(CliSession& s, const QString& path, const QString& target, EVP_PKEY* private_key) {
    keys::RqelDecryptResult result;
    try {
        platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
            result = keys::decrypt_for_owner(path, target, private_key, work);
        });
    } catch (const std::exception& e) {
        return failure(path, e);
    }
    // The same lines as the window's boxes, on the terminal.
    if (const std::optional<QString> out =
            keys::report_rqel_decrypted(s.ctx, result, platform::user_name(), QString()))
        print_path(*out);
    // The status follows the outcome alone. Whether a path was printed above does not affect it.
    return status_of(result.outcome);
}

int run_rsa_decrypt(CliSession& s) {
    const QStringList containers = s.arguments();
    if (!all_files_readable(containers)) return EXIT_USAGE;
    // Stays empty until a container gets past the check of its target, then serves all later ones.
    // A run whose targets all exist already never loads the private key.
    std::optional<platform::PKey> private_key;
    int status = EXIT_OK;
    for (const QString& path : containers) {
        // A .rqel can come from anyone holding the public key: it replaces nothing of the
        // owner's unless told to.
        const QString target = keys::rsa_output_path(path);
        // With a.rqel and b.rqel given and only the target of a taken, a is refused with
        // EXIT_FAILED, b is still decrypted, and the command's status combines both.
        if (!s.options.isSet(FORCE) && keys::output_exists(target)) {
            cli_error(QStringLiteral("%1: 復号先のファイルが既に存在します。上書きするには "
                                     "--force を指定してください")
                          .arg(QDir::toNativeSeparators(target)));
            status = combined_status(status, EXIT_FAILED);
            continue;
        }
        if (!private_key) {
            try {
                private_key = keys::load_private_key(s.ctx);
            } catch (const std::exception& e) {
                keys::report_rqel_failure(s.ctx, platform::error_text(e));
                // Every container needs this same key, so failing to load it ends the run.
                // Combining keeps what earlier refused containers added to the status.
                return combined_status(status, status_of_key_failure(e));
            }
        }
        status = combined_status(status, decrypt_one(s, path, target, private_key->get()));
        // Checked after the container's status is merged in, so a signal ends the run without
        // losing the result of the file just handled.
        if (cancel_requested().stop_requested()) break;
    }
    return status;
}

void add_sign_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("署名するファイル"),
                                 QStringLiteral("FILE..."));
}

// The key is loaded once, before the loop, because every file needs it. Failing there signs
// nothing, whereas a failure on one file is reported and the next file is still tried.
int run_sign(CliSession& s) {
    const QStringList files = s.arguments();
    if (!all_files_readable(files)) return EXIT_USAGE;
    platform::PKey key;
    try {
        key = keys::load_private_key(s.ctx);
    } catch (const std::exception& e) {
        keys::report_sign_failure(s.ctx, platform::error_text(e));
        return status_of_key_failure(e);
    }
    int status = EXIT_OK;
    for (const QString& file : files) {
        try {
            QString sig_path;
            platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
                sig_path = keys::sign_with_key(file, key.get(), work);
            });
            // Reached only when signing did not throw, so sig_path has been set by then.
            keys::report_signed(s.ctx, sig_path);
        } catch (const std::exception& e) {
            keys::report_sign_failure(s.ctx, platform::error_text(e));
            status = combined_status(status, status_of_key_failure(e));
        }
        if (cancel_requested().stop_requested()) break;
    }
    return status;
}

void add_verify_options(QCommandLineParser& parser) {
    parser.addOption({KEY, QStringLiteral("最初に試す公開鍵ファイル"), QStringLiteral("KEY.pem")});
    // Shown without the "..." of the other commands, since run_verify reads only the first
    // argument.
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("署名を検証するファイル"));
}

// NotVerified falls through to the last return, so a value matching no case is never reported as
// verified.
int status_of(keys::SignatureOutcome outcome) {
    switch (outcome) {
        case keys::SignatureOutcome::Verified:
            return EXIT_OK;
        case keys::SignatureOutcome::Malformed:
            return EXIT_DAMAGED;
        case keys::SignatureOutcome::NotVerified:
            break;
    }
    return EXIT_NOT_VERIFIED;
}

int run_verify(CliSession& s) {
    const QString file = s.arguments().first();
    // The signature file is checked along with the signed file, so a missing one ends as a usage
    // error before any verification starts.
    if (!all_files_readable({file, keys::signature_beside(file)})) return EXIT_USAGE;
    // Left without a value when --key is absent, which verify_signature can tell apart from a path
    // that was given.
    std::optional<QString> key;
    if (s.options.isSet(KEY)) key = s.options.value(KEY);
    // Picking a key file needs a dialog; here the keys are named on the command line.
    keys::SignatureResult result;
    try {
        platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
            result = keys::verify_signature(file, key, work);
        });
        // Inside the try block as well, so an exception thrown while reporting also ends in
        // report_verify_failure and a failure status.
        keys::report_signature(s.ctx, result);
    } catch (const std::exception& e) {
        keys::report_verify_failure(s.ctx, e);
        return status_of_key_failure(e);
    }
    return status_of(result.outcome);
}

}  // namespace

// The initialisers are positional: name, argument summary, description, the function that adds the
// options and the one that runs the command. The two text fields after the name could be swapped
// without a compile error.
CliCommand rsa_encrypt_command() {
    return {
        QStringLiteral("rsa-encrypt"),
        QStringLiteral("--to self|NAME|FINGERPRINT|KEY.pem [--verify] FILE..."),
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
