// encrypt and decrypt: the password-mode container from the command line.

#include "cli/cmd_password.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "app/file_run.h"
#include "app/run_settings.h"
#include "auth/password_sources.h"
#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "cli/file_batch.h"
#include "container/blockchain.h"
#include "container/container.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/secure_bytes.h"
#include "platform/terminal.h"
#include "platform/work.h"
#include "storage/file_disposal.h"

namespace kessvane::cli {

namespace {

const QString MEMO = QStringLiteral("memo");
const QString PASSWORD_STDIN = QStringLiteral("password-stdin");
const QString PASSWORD_SOURCE = QStringLiteral("password-source");
const QString KEY = QStringLiteral("key");
const QString PIN_STDIN = QStringLiteral("pin-stdin");
const QString WAV = QStringLiteral("wav");
const QString RECURSIVE = QStringLiteral("recursive");

void add_common_options(QCommandLineParser& parser) {
    parser.addOption(
        {RECURSIVE, QStringLiteral("フォルダを中のファイルごとに 1 件ずつ処理し、"
                                   "最後にまとめを表示します（リンクはたどりません）")});
    parser.addOption({MEMO, QStringLiteral("チェーンに記録するメモ"), QStringLiteral("TEXT")});
    parser.addOption({PASSWORD_STDIN,
                      QStringLiteral("パスワードを端末からではなく標準入力の 1 行から読みます")});
    QStringList sources;
    for (const auth::PasswordSourceKind& kind : auth::password_sources()) sources.append(kind.id);
    parser.addOption({PASSWORD_SOURCE,
                      QStringLiteral("パスワードを入力の代わりに取り出す先: %1（PIN などは端末で"
                                     "尋ねます）")
                          .arg(sources.join(QStringLiteral(", "))),
                      QStringLiteral("SOURCE")});
    parser.addOption({KEY, QStringLiteral("--password-source key と同じです（登録済みの"
                                          "セキュリティキー）")});
    parser.addOption({PIN_STDIN, QStringLiteral("--password-source の PIN を端末からではなく"
                                                "標準入力の 1 行から読みます")});
}

// The file password: from the source named by --password-source (--key for the security
// keys), else typed or from standard input. `earlier`, when given, receives the passwords a
// source still opens from before it changed. Nothing after an error line; `status` says how the
// command ends.
std::optional<QString> password_as_given(CliSession& s, bool confirm, int& status,
                                         std::vector<QString>* earlier) {
    const bool key = s.options.isSet(KEY);
    if (!key && !s.options.isSet(PASSWORD_SOURCE))
        return s.read_password(s.options.isSet(PASSWORD_STDIN), confirm, status);
    status = EXIT_USAGE;
    if (key && (s.options.isSet(PASSWORD_STDIN) || s.options.isSet(PASSWORD_SOURCE))) {
        cli_error(
            QStringLiteral("--key は --password-stdin や --password-source と同時に指定"
                           "できません"));
        return std::nullopt;
    }
    if (s.options.isSet(PASSWORD_STDIN)) {
        cli_error(QStringLiteral("--password-stdin と --password-source は同時に指定できません"));
        return std::nullopt;
    }
    const QString id = key ? QStringLiteral("key") : s.options.value(PASSWORD_SOURCE);
    const auth::PasswordSourceKind* kind = auth::find_password_source(id);
    if (!kind) {
        cli_error(QStringLiteral("%1: 不明なパスワードの取り出し先です").arg(id));
        return std::nullopt;
    }
    std::optional<auth::SourcePassword> password =
        s.password_from_source(*kind, s.options.isSet(PIN_STDIN), status);
    if (!password) return std::nullopt;
    if (earlier) *earlier = std::exchange(password->earlier, {});
    QString current = password->current;
    password->wipe();
    return current;
}

// The file password (password_as_given), refused before any file is touched when a container
// cannot take it: the same line and status for encryption and decryption.
std::optional<QString> file_password(CliSession& s, bool confirm, int& status,
                                     std::vector<QString>* earlier = nullptr) {
    std::optional<QString> password = password_as_given(s, confirm, status, earlier);
    if (!password || container::password_convertible(*password)) return password;
    platform::wipe(*password);
    cli_error(container::password_refused_text());
    status = EXIT_USAGE;
    return std::nullopt;
}

void add_encrypt_options(QCommandLineParser& parser) {
    parser.addOption({WAV, QStringLiteral("音声形式 (.vqelwav) で書き出します")});
    add_common_options(parser);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("暗号化するファイル"),
                                 QStringLiteral("FILE..."));
}

// Why a container's source was kept, for the summary.
QString kept_reason(container::EncryptStatus status) {
    if (status == container::EncryptStatus::SourceChanged) return storage::source_changed_text();
    return QStringLiteral(
        "書き込んだ暗号化ファイルを検証できませんでした。元のファイルは残しました。");
}

bool is_plain_file(const QString& path) {
    return !container::has_container_suffix(path);
}

// The files a command works through: the named ones, or with --recursive every file below the
// named folders that `accepts` takes (the others are skipped for `unwanted`). Nothing when a
// named path is missing (the lines are out).
std::optional<app::BatchRun> gather(CliSession& s, bool (*accepts)(const QString&),
                                    const QString& unwanted) {
    const QStringList named = s.arguments();
    if (!s.options.isSet(RECURSIVE)) {
        if (!all_files_readable(named)) return std::nullopt;
        return app::BatchRun::named(named);
    }
    if (!all_paths_exist(named)) return std::nullopt;
    return app::BatchRun::walked(platform::walk_paths(named), accepts, unwanted);
}

// The command's exit status, after the summary of a run over folders.
int finish(CliSession& s, const app::BatchRun& batch, int status) {
    return s.options.isSet(RECURSIVE) ? finish_recursive(batch, status) : status;
}

// A memo over its limit ends the command before any password is asked for.
bool memo_accepted(CliSession& s) {
    if (container::memo_fits(s.options.value(MEMO))) return true;
    cli_error(container::memo_too_long_text());
    return false;
}

// The files of a run as the run's tasks: each named by its absolute path, read (when found in a
// folder) only while it is still the file the walk found.
std::vector<app::FileTask> tasks_of(const app::BatchRun& batch, app::Operation operation) {
    std::vector<app::FileTask> tasks;
    for (const platform::WalkedFile& file : batch.files())
        tasks.push_back({QFileInfo(file.path).absoluteFilePath(), operation, file});
    return tasks;
}

// Asked after each file: a signal ends the run, with the summary still to come.
bool signalled() {
    return cancel_requested().stop_requested();
}

// How one file's encryption is told: the disposal's lines or an error line, and its line of the
// summary; `status` takes the file's status in.
app::FileOutcome told_encryption(CliSession& s, const app::FileTask& task, const QString& file,
                                 const app::FileResult& r, int& status) {
    switch (r.reason) {
        case app::Reason::None:
        case app::Reason::NotVerified:
        case app::Reason::SourceChanged:
            break;
        case app::Reason::ChangedSinceWalk:
            return app::FileOutcome::skipped(r.detail);
        default:
            cli_error(about_file(file, r.detail));
            status = combined_status(status, EXIT_FAILED);
            return app::FileOutcome::failed(r.detail);
    }
    const container::EncryptStatus one =
        container::report_encrypted(s.ctx, task.path, *r.encrypted);
    // A container that did not pass its read-back, or whose source changed after it was
    // sealed, kept its source: a failure too.
    if (one == container::EncryptStatus::Done) return app::FileOutcome::done();
    status = combined_status(status, EXIT_FAILED);
    return app::FileOutcome::failed(kept_reason(one));
}

int run_encrypt(CliSession& s) {
    if (!memo_accepted(s)) return EXIT_USAGE;
    std::optional<app::BatchRun> batch =
        gather(s, is_plain_file, QStringLiteral("暗号化済みのコンテナ"));
    if (!batch) return EXIT_USAGE;
    if (batch->files().empty()) return finish(s, *batch, EXIT_OK);
    int status = EXIT_OK;
    auto password = file_password(s, true, status);
    if (!password) return status;
    // The same check as the main window's: a password-mode container needs a password.
    if (password->isEmpty()) {
        cli_error(QStringLiteral("パスワードを入力してください。"));
        return EXIT_FAILED;
    }
    status = EXIT_OK;
    bool stopped = false;
    app::RunSettings settings(
        app::Mode::Password, *password, {}, s.options.value(MEMO),
        s.options.isSet(WAV) ? platform::ContainerForm::Wav : platform::ContainerForm::Xz);
    platform::wipe(*password);
    settings.keys = s.keyring.prepare(s.ctx);
    app::FileRun run(s.ctx, *batch, tasks_of(*batch, app::Operation::Encrypt), settings);
    run.run(
        [&](std::size_t i) {
            try {
                const app::FileResult r = run.result(i, [&] {
                    container::warn_if_memo_holds_password(s.ctx, settings.memo(),
                                                           settings.password());
                });
                return told_encryption(s, run.tasks()[i], batch->files()[i].path, r, status);
            } catch (const platform::CancelledError& stop) {
                // Stopped by a signal: this file is as it was, and the summary still comes.
                stopped = true;
                status = combined_status(status, EXIT_FAILED);
                return app::FileOutcome::failed(stop.message());
            }
        },
        [&] { return stopped || signalled(); });
    return finish(s, *batch, status);
}

void add_decrypt_options(QCommandLineParser& parser) {
    add_common_options(parser);
    parser.addPositionalArgument(QStringLiteral("CONTAINER"),
                                 QStringLiteral("復号する .vqel または .vqelwav ファイル"),
                                 QStringLiteral("CONTAINER..."));
}

// The exit status of a decryption's outcome: a file that is no container counts as a
// usage error, as before any password was tried.
int status_of(container::DecryptOutcome outcome) {
    switch (outcome) {
        case container::DecryptOutcome::Decrypted:
            return EXIT_OK;
        case container::DecryptOutcome::WrongPassword:
            return EXIT_WRONG_KEY;
        case container::DecryptOutcome::WavUnreadable:
            return EXIT_DAMAGED;
        case container::DecryptOutcome::InvalidFormat:
        case container::DecryptOutcome::NoOutputName:
            break;
    }
    return EXIT_USAGE;
}

// How one container went: its exit status and, when it failed, why.
struct Outcome {
    int status = EXIT_OK;
    QString reason;
};

Outcome failure(const QString& path, int status, const QString& reason) {
    cli_error(about_file(path, reason));
    return {status, reason};
}

// How one container's decryption is told: its boxes and lines, its status and, when it failed,
// why.
Outcome told_decryption(CliSession& s, const QString& path, const app::FileResult& r) {
    switch (r.reason) {
        case app::Reason::NotPasswordMode:
            return failure(path, EXIT_USAGE,
                           r.detail + QStringLiteral("（RSA暗号化ファイルの可能性があります）"));
        case app::Reason::FileFault:
            // Reading the container or writing the plaintext: neither says what the file is.
            return failure(path, EXIT_FAILED, r.detail);
        case app::Reason::Error:
            return failure(path, status_of_fault(r.fault), r.detail);
        default:
            break;
    }
    const container::DecryptResult& result = *r.decrypted;
    try {
        container::report_decrypted(s.ctx, path, result);
    } catch (const std::exception& e) {
        return failure(path,
                       status_of_fault(container::read_fault_of(e, platform::container_form(path))),
                       platform::error_text(e));
    }
    // The plaintext is there, but the history was not extended: a script must notice.
    // So must a history that someone without the password appended to.
    if (result.outcome == container::DecryptOutcome::Decrypted &&
        ((result.chain != container::ChainUpdate::Extended &&
          result.chain != container::ChainUpdate::NotKept) ||
         (result.seals && result.seals->tag_failures > 0)))
        return {EXIT_FAILED, container::chain_update_text(result)};
    const int status = status_of(result.outcome);
    if (result.reason.isEmpty()) return {status, container::decrypt_failure_text(path, result)};
    failure(path, status, result.reason);
    return {status,
            container::decrypt_failure_text(path, result) + QStringLiteral(": ") + result.reason};
}

int run_decrypt(CliSession& s) {
    if (!memo_accepted(s)) return EXIT_USAGE;
    std::optional<app::BatchRun> batch =
        gather(s, container::has_container_suffix, QStringLiteral("コンテナではないファイル"));
    if (!batch) return EXIT_USAGE;
    if (batch->files().empty()) return finish(s, *batch, EXIT_OK);
    int status = EXIT_OK;
    std::vector<QString> earlier_passwords;
    auto password = file_password(s, false, status, &earlier_passwords);
    if (!password) return status;
    status = EXIT_OK;
    // A source's passwords from before it changed open the containers sealed with them.
    app::RunSettings settings(app::Mode::Password, *password, earlier_passwords,
                              s.options.value(MEMO), platform::ContainerForm::Xz);
    platform::wipe(*password);
    for (QString& p : earlier_passwords) platform::wipe(p);
    settings.keys = s.keyring.prepare(s.ctx);
    app::FileRun run(s.ctx, *batch, tasks_of(*batch, app::Operation::Decrypt), settings);
    run.run(
        [&](std::size_t i) {
            const QString& path = run.tasks()[i].path;
            Outcome outcome;
            try {
                const app::FileResult r = run.result(i);
                if (r.reason == app::Reason::ChangedSinceWalk)
                    return app::FileOutcome::skipped(r.detail);
                outcome = told_decryption(s, path, r);
            } catch (const platform::CancelledError& stop) {
                outcome = failure(path, EXIT_FAILED, stop.message());
            }
            status = combined_status(status, outcome.status);
            return outcome.status == EXIT_OK ? app::FileOutcome::done()
                                             : app::FileOutcome::failed(outcome.reason);
        },
        signalled);
    return finish(s, *batch, status);
}

}  // namespace

CliCommand encrypt_command() {
    return {
        QStringLiteral("encrypt"),
        QStringLiteral("[--wav] [--memo TEXT] [--password-stdin] [--recursive] FILE..."),
        QStringLiteral("ファイルをパスワードで暗号化します (.vqel / .vqelwav)"),
        add_encrypt_options,
        run_encrypt,
    };
}

CliCommand decrypt_command() {
    return {
        QStringLiteral("decrypt"),
        QStringLiteral("[--memo TEXT] [--password-stdin] [--recursive] CONTAINER..."),
        QStringLiteral("パスワードで暗号化したコンテナを復号します"),
        add_decrypt_options,
        run_decrypt,
    };
}

}  // namespace kessvane::cli
