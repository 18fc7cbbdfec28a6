// encrypt and decrypt: the password-mode container from the command line.

#include "cli/cmd_password.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <thread>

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
#include "app/work_ahead.h"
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

// A file found in a folder is read only while it is still the file the walk found.
container::EncryptRequest encrypt_request(CliSession& s, const platform::WalkedFile& file,
                                          const QByteArray& password,
                                          const container::ChainKeys& keys) {
    container::EncryptRequest request{
        QFileInfo(file.path).absoluteFilePath(), password, s.options.value(MEMO),
        s.options.isSet(WAV) ? platform::ContainerForm::Wav : platform::ContainerForm::Xz, keys};
    if (file.links == platform::Links::NoFollow) request.walked = file;
    return request;
}

const platform::WalkedFile* found_in_folder(const platform::WalkedFile& file) {
    return file.links == platform::Links::NoFollow ? &file : nullptr;
}

container::EncryptStatus encrypt_one(CliSession& s, const platform::WalkedFile& file,
                                     const QString& password) {
    container::warn_if_memo_holds_password(s.ctx, s.options.value(MEMO), password);
    const container::PasswordBytes pw(password);
    const container::EncryptRequest request =
        encrypt_request(s, file, pw.bytes, s.keyring.prepare(s.ctx));
    container::EncryptedContainer sealed;
    platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
        sealed = container::encrypt_container(request, work);
    });
    return container::dispose_of_source_and_report(s.ctx, request.source, sealed);
}

// Asked after each file: a signal ends the run, with the summary still to come.
bool signalled() {
    return cancel_signal() != 0;
}

// How many files of a run are worked on at once: one per core, at most three. Each holds about
// 12 MiB of buffers for a large file, so that the whole process stays under 64 MiB; the disk is
// shared anyway.
int encryption_workers() {
    constexpr unsigned MAX_WORKERS = 3;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, MAX_WORKERS));
}

// A file of a run whose work was done ahead: what it gave, or why it was passed over (it was no
// longer the file the walk found when its work was to begin).
template <typename R>
struct DoneAhead {
    std::optional<QString> passed_over;
    R result{};
};

// The work of each file, done ahead: `work(path, wait_turn, w)` for a file that is still the
// one found, with `wait_turn` to run before its output takes its name and `w` stopped by a
// signal or by the end of the run.
template <typename R>
using AheadWork = std::function<R(const platform::WalkedFile& found,
                                  const std::function<void()>& wait_turn, const platform::Work& w)>;

// Starts `ahead` on the files of a run of several when there are several cores; leaves it
// empty otherwise (the run then works alone). The check that a file is still the one found
// moves from the run to just before the file's work.
template <typename R>
void start_ahead(std::optional<app::WorkAhead<DoneAhead<R>>>& ahead, app::BatchRun& batch,
                 AheadWork<R> work) {
    if (batch.files().size() < 2 || encryption_workers() < 2) return;
    const bool recheck = batch.hand_over_recheck();
    ahead.emplace(batch.files().size(), encryption_workers(),
                  [&batch, recheck, work = std::move(work)](
                      std::size_t i, app::WorkAhead<DoneAhead<R>>& self) {
                      const platform::WalkedFile& found = batch.files()[i];
                      if (recheck) {
                          if (std::optional<QString> why = platform::changed_since_walk(found))
                              return DoneAhead<R>{std::move(why), {}};
                      }
                      const platform::Work w({}, [&self] { return signalled() || self.stopped(); });
                      return DoneAhead<R>{
                          std::nullopt, work(found, [&self, i] { self.wait_turn(i); }, w)};
                  });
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
    // Several files: each one's encryption runs ahead on the cores, the rest (the memo's
    // warning, the read-back, the disposal and its questions) file by file here, in order. A
    // container takes its name only once the run has come to its file.
    const container::PasswordBytes pw(*password);
    const container::ChainKeys keys = s.keyring.prepare(s.ctx);
    std::optional<app::WorkAhead<DoneAhead<container::EncryptedContainer>>> ahead;
    start_ahead<container::EncryptedContainer>(
        ahead, *batch,
        [&](const platform::WalkedFile& found, const std::function<void()>& wait_turn,
            const platform::Work& w) {
            container::EncryptRequest request = encrypt_request(s, found, pw.bytes, keys);
            request.before_publish = wait_turn;
            return container::encrypt_container(request, w);
        });
    // The file's encryption and disposal, or why it was passed over.
    QString passed_over;
    const auto encrypt_at = [&](std::size_t i) -> std::optional<container::EncryptStatus> {
        const QString& file = batch->files()[i].path;
        if (!ahead) return encrypt_one(s, batch->files()[i], *password);
        ahead->let_through(i);
        DoneAhead<container::EncryptedContainer> sealed = ahead->take(i);
        if (sealed.passed_over) {
            passed_over = *sealed.passed_over;
            return std::nullopt;
        }
        container::warn_if_memo_holds_password(s.ctx, s.options.value(MEMO), *password);
        return container::dispose_of_source_and_report(s.ctx, QFileInfo(file).absoluteFilePath(),
                                                       sealed.result);
    };
    batch->run(
        [&](std::size_t i) {
            const QString& file = batch->files()[i].path;
            try {
                const std::optional<container::EncryptStatus> done = encrypt_at(i);
                // Checked just before its encryption began, as a run alone checks it.
                if (!done) return app::FileOutcome::skipped(passed_over);
                const container::EncryptStatus one = *done;
                // A container that did not pass its read-back, or whose source changed after
                // it was sealed, kept its source: a failure too.
                if (one == container::EncryptStatus::Done) return app::FileOutcome::done();
                status = combined_status(status, EXIT_FAILED);
                return app::FileOutcome::failed(kept_reason(one));
            } catch (const platform::ReplacedSinceWalkError& e) {
                return app::FileOutcome::skipped(e.message());
            } catch (const platform::CancelledError& stop) {
                // Stopped by a signal: this file is as it was, and the summary still comes.
                stopped = true;
                status = combined_status(status, EXIT_FAILED);
                return app::FileOutcome::failed(stop.message());
            } catch (const std::exception& e) {
                cli_error(about_file(file, platform::error_text(e)));
                status = combined_status(status, EXIT_FAILED);
                return app::FileOutcome::failed(platform::error_text(e));
            }
        },
        [&] { return stopped || signalled(); });
    ahead.reset();
    platform::wipe(*password);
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

// `decrypt` gives the decryption of `path` (run here, or taken from work done ahead); its
// boxes and status follow.
Outcome decrypt_one(CliSession& s, const QString& path,
                    const std::function<container::DecryptResult()>& decrypt) {
    try {
        const container::DecryptResult result = decrypt();
        container::report_decrypted(s.ctx, path, result);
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
        return {status, container::decrypt_failure_text(path, result) + QStringLiteral(": ") +
                            result.reason};
    } catch (const platform::XzFormatError& e) {
        return failure(
            path, EXIT_USAGE,
            platform::error_text(e) + QStringLiteral("（RSA暗号化ファイルの可能性があります）"));
    } catch (const platform::ReplacedSinceWalkError&) {
        throw;  // passed over, not failed: the run says why
    } catch (const platform::FileError& e) {
        // Reading the container or writing the plaintext: neither says what the file is.
        return failure(path, EXIT_FAILED, platform::error_text(e));
    } catch (const platform::CancelledError& stop) {
        return failure(path, EXIT_FAILED, stop.message());
    } catch (const std::exception& e) {
        return failure(path,
                       status_of_fault(container::read_fault_of(e, platform::container_form(path))),
                       platform::error_text(e));
    }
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
    const container::PasswordBytes pw(*password);
    // A source's passwords from before it changed open the containers sealed with them.
    const container::PasswordsBytes earlier(earlier_passwords);
    for (QString& p : earlier_passwords) platform::wipe(p);
    const container::ChainKeys keys = s.keyring.prepare(s.ctx);
    const QString memo = s.options.value(MEMO);
    // Several containers: each one's decryption runs ahead on the cores, its boxes here in
    // order; a plaintext takes its name only once the run has come to its container.
    std::optional<app::WorkAhead<DoneAhead<container::DecryptResult>>> ahead;
    start_ahead<container::DecryptResult>(
        ahead, *batch,
        [&](const platform::WalkedFile& found, const std::function<void()>& wait_turn,
            const platform::Work& w) {
            return container::decrypt_container_with_any(
                QFileInfo(found.path).absoluteFilePath(), pw.bytes, earlier.bytes, memo, w, keys,
                wait_turn, found_in_folder(found));
        });
    batch->run(
        [&](std::size_t i) {
            const QString path = QFileInfo(batch->files()[i].path).absoluteFilePath();
            std::optional<DoneAhead<container::DecryptResult>> done;
            std::exception_ptr error;
            if (ahead) {
                ahead->let_through(i);
                try {
                    done.emplace(ahead->take(i));
                } catch (...) {
                    error = std::current_exception();
                }
                // Checked just before its decryption began, as a run alone checks it.
                if (done && done->passed_over)
                    return app::FileOutcome::skipped(*done->passed_over);
            }
            const platform::WalkedFile* walked = found_in_folder(batch->files()[i]);
            Outcome outcome;
            try {
                outcome = decrypt_one(s, path, [&] {
                    if (error) std::rethrow_exception(error);
                    if (done) return std::move(done->result);
                    container::DecryptResult result;
                    platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
                        result = container::decrypt_container_with_any(
                            path, pw.bytes, earlier.bytes, memo, work, keys, {}, walked);
                    });
                    return result;
                });
            } catch (const platform::ReplacedSinceWalkError& e) {
                return app::FileOutcome::skipped(e.message());
            }
            status = combined_status(status, outcome.status);
            return outcome.status == EXIT_OK ? app::FileOutcome::done()
                                             : app::FileOutcome::failed(outcome.reason);
        },
        signalled);
    ahead.reset();
    platform::wipe(*password);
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
