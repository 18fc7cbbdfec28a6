#include "shell/drop_run.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/batch_run.h"
#include "app/file_run.h"
#include "container/blockchain.h"
#include "container/container.h"
#include "keys/chain_keys.h"
#include "keys/rsa_decryptor.h"
#include "keys/signature_verification.h"
#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "shell/drop_summary.h"
#include "shell/work_progress_window.h"
#include "storage/file_disposal.h"
#include "storage/settings_db.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ERROR_TITLE = u"エラー"_s;

app::Mode mode_now(const MainWindowCommands& commands) {
    // RSA mode seals for a recipient only where this window was given that operation.
    return storage::get_rsa_mode_enabled() && commands.rsa_encrypt ? app::Mode::Rsa
                                                                   : app::Mode::Password;
}

app::Operation operation_of(DropAction action, app::Mode mode) {
    switch (action) {
        case DropAction::Encrypt:
            return mode == app::Mode::Rsa ? app::Operation::RsaEncrypt : app::Operation::Encrypt;
        case DropAction::Decrypt:
            return app::Operation::Decrypt;
        case DropAction::RsaDecrypt:
            return app::Operation::RsaDecrypt;
        case DropAction::VerifySignature:
            return app::Operation::VerifySignature;
    }
    return app::Operation::Encrypt;
}

bool uses_password(app::Operation operation) {
    return operation == app::Operation::Encrypt || operation == app::Operation::Decrypt;
}

// A summary line's account of a file that was done, with what the user was warned of.
QString done_with_notes(const QString& done, const QString& notes) {
    return notes.isEmpty() ? done : done + u"（%1）"_s.arg(notes);
}

QString lines_of(const std::vector<platform::BoxText>& boxes) {
    QStringList lines;
    for (const platform::BoxText& b : boxes) lines << platform::box_line(b);
    return lines.join(u" / "_s);
}

app::FileOutcome failed(const platform::BoxText& box) {
    return app::FileOutcome::failed(platform::box_line(box));
}

// A summary line of what the boxes of `report` say: the error is why the file failed; else
// the good news, with the warnings (`notes` first) the user was given on the way.
app::FileOutcome outcome_of(const platform::Report& report,
                            std::vector<platform::BoxText> notes = {}) {
    if (report.error) return failed(*report.error);
    notes.insert(notes.end(), report.warnings.begin(), report.warnings.end());
    return app::FileOutcome::done(done_with_notes(lines_of(report.done), lines_of(notes)));
}

// The window's words for a password-mode encryption's result.
app::FileOutcome encryption_words(const app::FileTask& task, const app::FileResult& r,
                                  const app::RunSettings& settings) {
    switch (r.reason) {
        case app::Reason::None:
        case app::Reason::NotVerified:
        case app::Reason::SourceChanged:
            break;
        case app::Reason::MemoTooLong:
            return failed({ERROR_TITLE, container::memo_too_long_text()});
        default:
            return failed(encrypt_failure_box(r.detail));
    }
    std::vector<platform::BoxText> notes;
    if (auto memo_note = container::memo_holds_password_box(settings.memo(), settings.password()))
        notes.push_back(*memo_note);
    const container::Encrypted& done = *r.encrypted;
    platform::Report report = container::encrypted_report(task.path, done);
    // In the summary a declined deletion is what became of the file, not a cancel.
    for (platform::BoxText& box : report.done) {
        if (box == storage::declined_box()) box = {u"完了"_s, storage::declined_summary_text()};
    }
    // Removed without a question: the summary is where the user learns it.
    if (done.disposal.kind == storage::SourceDisposal::Kind::Removed && !done.disposal.asked)
        report.done.push_back({u"完了"_s, storage::removed_summary_text()});
    return outcome_of(report, std::move(notes));
}

// The failure as the diagnostics line names it.
void report_decrypt_failure(const app::FileResult& r, const QString& fallback) {
    try {
        if (r.error) std::rethrow_exception(r.error);
        ui::report_handler_failure("decrypt_dispatch", platform::Error(fallback));
    } catch (const std::exception& e) {
        ui::report_handler_failure("decrypt_dispatch", e);
    }
}

// The window's words for a password-mode decryption's result.
app::FileOutcome decryption_words(const app::FileTask& task, const app::FileResult& r) {
    switch (r.reason) {
        case app::Reason::None:
            break;
        case app::Reason::MemoTooLong:
            return failed({ERROR_TITLE, container::memo_too_long_text()});
        case app::Reason::NotPasswordMode:
            return failed({ERROR_TITLE, not_password_mode_text()});
        case app::Reason::NotDecrypted:
            return failed({ERROR_TITLE, container::decrypt_failure_text(task.path, *r.decrypted)});
        case app::Reason::WriteBackFailed: {
            // The plaintext is complete, the container as it was: told as a failure, as a failed
            // write of the container always was.
            const QString note = container::chain_update_text(*r.decrypted);
            ui::report_handler_failure("decrypt_dispatch", platform::Error(note));
            return failed({ui::APP_NAME.toString(), note});
        }
        default:
            report_decrypt_failure(r, r.detail);
            return failed({ui::APP_NAME.toString(), r.detail});
    }
    const std::optional<platform::BoxText> chain_note = container::chain_note_box(*r.decrypted);
    return app::FileOutcome::done(
        done_with_notes(platform::box_line(container::decrypted_box(r.output)),
                        chain_note ? platform::box_line(*chain_note) : QString()));
}

// The window's words for a file's result: the line of the summary.
app::FileOutcome drop_words(const app::FileTask& task, const app::FileResult& r,
                            const app::RunSettings& settings) {
    if (r.reason == app::Reason::ChangedSinceWalk) return app::FileOutcome::skipped(r.detail);
    switch (task.operation) {
        case app::Operation::Encrypt:
            return encryption_words(task, r, settings);
        case app::Operation::Decrypt:
            return decryption_words(task, r);
        case app::Operation::RsaEncrypt:
        case app::Operation::RsaDecrypt:
        case app::Operation::VerifySignature:
            break;
    }
    if (r.outcome == app::Outcome::Done) return app::FileOutcome::done(r.detail);
    switch (r.reason) {
        case app::Reason::NoOperation:
            return failed({ui::APP_NAME.toString(), no_command_text()});
        case app::Reason::Error:
        case app::Reason::FileFault:
        case app::Reason::NotPasswordMode:
            return failed({ui::APP_NAME.toString(), r.detail});
        default:
            return app::FileOutcome::failed(r.detail);
    }
}

// The window's own steps of a run, for the operations that ask as they go (a recipient, a key
// to check a signature with): each told by value, its line already in the window's words.
class WindowSteps {
public:
    WindowSteps(platform::Context& ctx, const MainWindowCommands& commands, int count)
        : ctx_(ctx), commands_(commands), count_(count) {}

    app::FileResult operator()(const app::FileTask& task) {
        app::FileResult r{task.operation, app::Outcome::Failed};
        try {
            switch (task.operation) {
                case app::Operation::RsaEncrypt:
                    return rsa_encrypt(task);
                case app::Operation::RsaDecrypt:
                    if (!commands_.rsa_decrypt) break;
                    return rsa_decrypt(task);
                case app::Operation::VerifySignature:
                    if (!commands_.verify_signature) break;
                    return verify(task);
                case app::Operation::Encrypt:
                case app::Operation::Decrypt:
                    break;
            }
            r.reason = app::Reason::NoOperation;
        } catch (const FailureBox& e) {
            r.reason = app::Reason::Refused;
            r.detail = platform::box_line(e.box);
        } catch (const std::exception& e) {
            r.reason = app::Reason::Error;
            r.detail = platform::error_text(e);
        }
        return r;
    }

private:
    static app::FileResult done(const app::FileTask& task, const QString& output,
                                const QString& line) {
        app::FileResult r{task.operation, app::Outcome::Done};
        r.output = output;
        r.detail = line;
        return r;
    }
    static app::FileResult failed(const app::FileTask& task, app::Reason reason,
                                  const platform::BoxText& box) {
        app::FileResult r{task.operation, app::Outcome::Failed, reason};
        r.detail = platform::box_line(box);
        return r;
    }

    app::FileResult rsa_encrypt(const app::FileTask& task) {
        if (!platform::is_regular_file(task.path))
            throw platform::FileError(platform::not_regular_file_text(task.path));
        // The recipient is asked once for the whole run (inner nothing: cancelled).
        if (!recipient_) recipient_ = commands_.choose_recipient(ctx_, count_);
        const std::optional<keys::RqelEncryptResult> result =
            *recipient_ ? commands_.rsa_encrypt_file(ctx_, task.path, **recipient_) : std::nullopt;
        // The bare "RSA" line tells a caller watching standard output which mode ran.
        platform::plain_line(u"RSA"_s);
        if (!result) return failed(task, app::Reason::Cancelled, rsa_encrypt_cancelled_box());
        return done(task, result->output, platform::box_line(rsa_encrypted_box(result->output)));
    }

    app::FileResult rsa_decrypt(const app::FileTask& task) {
        platform::plain_line(u"RSA"_s);
        const std::optional<keys::RqelDecryptResult> result =
            commands_.rsa_decrypt_file(ctx_, task.path);
        if (!result) return failed(task, app::Reason::Cancelled, rsa_decrypt_cancelled_box());
        keys::note_rqel_decrypted(*result, platform::user_name(), QString());
        switch (result->outcome) {
            case keys::RqelDecryptOutcome::Decrypted:
                break;
            case keys::RqelDecryptOutcome::KeyMismatch:
                return failed(task, app::Reason::KeyMismatch, keys::rqel_mismatch_box());
            case keys::RqelDecryptOutcome::Damaged:
                return failed(task, app::Reason::Damaged, keys::rqel_failure_box(result->reason));
        }
        return done(task, result->output, platform::box_line(rsa_decrypted_box(result->output)));
    }

    app::FileResult verify(const app::FileTask& task) {
        const keys::SignatureResult result = commands_.find_signer(ctx_, task.path);
        // As the button does: a signature no known key accepts may be checked with a key the
        // user picks.
        if (result.outcome == keys::SignatureOutcome::NotVerified) {
            const keys::PickedKey picked = keys::pick_key_and_verify(ctx_, result, ctx_.owner);
            if (picked.result == keys::PickedKey::Result::Verified)
                return done(task, {}, platform::box_line(*picked.box));
            if (picked.box) return failed(task, app::Reason::NotVerifiedSignature, *picked.box);
        }
        const platform::BoxText box = keys::signature_box(result);
        if (result.outcome != keys::SignatureOutcome::Verified)
            return failed(task, app::Reason::NotVerifiedSignature, box);
        return done(task, {}, platform::box_line(box));
    }

    platform::Context& ctx_;
    const MainWindowCommands& commands_;
    const int count_;
    std::optional<std::optional<QString>> recipient_;
};

}  // namespace

DropRun::DropRun(const MainWindowCommands& commands, const CommandFields& fields,
                 keys::ChainKeyring& keyring)
    : commands_(commands),
      keyring_(keyring),
      settings_(mode_now(commands), fields.password, fields.earlier, fields.memo, fields.form) {}

bool DropRun::password_ready(platform::Context& ctx, const DropPlan& plan) const {
    // The same check as the buttons': a password-mode container needs the typed password.
    return password_typed(
        ctx, settings_.password(),
        std::any_of(plan.files.begin(), plan.files.end(), [&](const DroppedFile& f) {
            return uses_password(operation_of(f.action, settings_.mode()));
        }));
}

DropRun::Question DropRun::question(const DropPlan& plan) const {
    // The operations in the order the question names them.
    struct Count {
        app::Operation operation;
        QString what;
        int count = 0;
    };
    std::array<Count, 5> counts{{{app::Operation::Encrypt, u"%1 件を暗号化"_s},
                                 {app::Operation::RsaEncrypt, u"%1 件を公開鍵で暗号化"_s},
                                 {app::Operation::Decrypt, u"%1 件を復号"_s},
                                 {app::Operation::RsaDecrypt, u"%1 件を秘密鍵で復号"_s},
                                 {app::Operation::VerifySignature, u"%1 件の署名を検証"_s}}};
    for (const DroppedFile& f : plan.files) {
        const app::Operation operation = operation_of(f.action, settings_.mode());
        for (Count& c : counts) c.count += c.operation == operation ? 1 : 0;
    }
    QStringList parts;
    for (const Count& c : counts) {
        if (c.count > 0) parts << c.what.arg(c.count);
    }
    QString text = parts.join(u'、') + u"します。"_s;
    if (!plan.refused.empty())
        text += u"\n処理できない %1 件は除きます。"_s.arg(plan.refused.size());
    // Yes removes the originals where the settings say so without a question: the question is
    // where the user learns it, and Enter alone must not do it.
    std::optional<QString> removal;
    try {
        removal = storage::auto_removal_notice(counts[0].count, settings_.delete_mode());
    } catch (const std::exception&) {
        // The disposal itself tells a config.ini it cannot read, and removes nothing.
    }
    if (removal) text += u"\n"_s + *removal;
    text += u"\n\n実行しますか？"_s;
    // Encrypting some and decrypting others at once is seldom what was meant.
    const bool mixed = parts.size() > 1;
    return {{u"ドロップの確認"_s, text},
            mixed || removal ? platform::DefaultAnswer::No : platform::DefaultAnswer::Yes};
}

void DropRun::run(platform::Context& ctx, const DropPlan& plan, WorkProgressPanel& progress,
                  const std::function<bool()>& closing) {
    std::vector<platform::WalkedFile> found;
    std::vector<app::FileTask> tasks;
    QStringList shown;
    for (const DroppedFile& file : plan.files) {
        found.push_back(file.found);
        tasks.push_back({file.path, operation_of(file.action, settings_.mode()), file.found});
        shown << file.path;
    }
    app::BatchRun batch(std::move(found), true, shown);
    for (const platform::WalkNote& note : plan.refused) {
        batch.summary().add(note.path, app::FileOutcome::failed(note.reason));
    }
    const int count = static_cast<int>(plan.files.size());
    // The chain keys are made ready once, for the whole run; only a password-mode file needs
    // them (and making them may ask for the master password).
    if (std::any_of(tasks.begin(), tasks.end(),
                    [](const app::FileTask& t) { return uses_password(t.operation); }))
        settings_.keys = keyring_.prepare(ctx);
    WindowSteps steps(ctx, commands_, count);
    std::optional<app::FileRun> run;
    run.emplace(ctx, batch, std::move(tasks), settings_,
                [&](std::size_t i) { return steps(run->tasks()[i]); });
    // The summary is shown however the run ends, so that no file's outcome goes unsaid; the
    // work ahead is stopped and gone before.
    const auto finish = [&] {
        run.reset();
        progress.set_batch(0, 0);
        show_drop_summary(ctx, batch.summary());
    };
    try {
        run->run([&](std::size_t i) {
            if (closing()) throw platform::CancelledError();
            progress.set_batch(static_cast<int>(i), count);
            return drop_words(run->tasks()[i], run->result(i), settings_);
        });
    } catch (const platform::CancelledError&) {
        finish();
        throw;
    }
    finish();
}

}  // namespace kessvane::shell
