#include "shell/command_dispatch.h"

#include <QDir>
#include <algorithm>
#include <array>

#include "container/blockchain.h"
#include "container/container.h"
#include "container/container_format.h"
#include "container/verify_blockchain.h"
#include "keys/chain_keys.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/signature_verification.h"
#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "platform/work.h"
#include "storage/file_disposal.h"
#include "storage/settings_db.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ERROR_TITLE = u"エラー"_s;

platform::BoxText encrypt_failure_box(const std::exception& e) {
    return {u"暗号化エラー"_s, platform::error_text(e)};
}

// The box of a .vqel that is no xz stream: most likely a file sealed in RSA mode.
QString not_password_mode_text() {
    return u"PBKDF2復号に失敗しました。\n RSA暗号化ファイルの可能性があります"_s;
}

// A summary line's account of a file that was done, with what the user was warned of.
QString done_with_notes(const QString& done, const QString& notes) {
    return notes.isEmpty() ? done : done + u"（%1）"_s.arg(notes);
}

// The boxes of an RSA-mode command that wrote `output`, or that the user cancelled.
platform::BoxText rsa_encrypted_box(const QString& output) {
    return {u"暗号化完了"_s,
            u"RSA暗号化に成功しました。\n出力: "_s + QDir::toNativeSeparators(output)};
}
platform::BoxText rsa_encrypt_cancelled_box() {
    return {u"暗号化中止"_s, u"処理はキャンセルされました。"_s};
}
platform::BoxText rsa_decrypted_box(const QString& output) {
    return {u"復号完了"_s, u"RSA復号に成功しました。\n出力: "_s + QDir::toNativeSeparators(output)};
}
platform::BoxText rsa_decrypt_cancelled_box() {
    return {u"復号中止"_s, u"処理はキャンセルされました。"_s};
}

QString lines_of(const std::vector<platform::BoxText>& boxes) {
    QStringList lines;
    for (const platform::BoxText& b : boxes) lines << platform::box_line(b);
    return lines.join(u" / "_s);
}

// A summary line of what the boxes of `report` say: the error is why the file failed; else
// the good news, with the warnings (`notes` first) the user was given on the way.
app::FileOutcome outcome_of(const platform::Report& report,
                                 std::vector<platform::BoxText> notes = {}) {
    if (report.error) return app::FileOutcome::failed(platform::box_line(*report.error));
    notes.insert(notes.end(), report.warnings.begin(), report.warnings.end());
    return app::FileOutcome::done(done_with_notes(lines_of(report.done), lines_of(notes)));
}

// One box as the whole of a file's line.
app::FileOutcome failed(const platform::BoxText& box) {
    return app::FileOutcome::failed(platform::box_line(box));
}

}  // namespace

CommandDispatch::CommandDispatch(MainWindowCommands commands, std::function<CommandFields()> fields)
    : commands_(std::move(commands)),
      fields_(std::move(fields)),
      keyring_(std::make_unique<keys::ChainKeyring>()) {}

CommandDispatch::~CommandDispatch() = default;

container::ChainKeys CommandDispatch::chain_keys(platform::Context& ctx) {
    // Prepared once for a run working ahead: its workers sign and check with them meanwhile.
    if (ahead_ && ahead_->keys.verifier) return ahead_->keys;
    return keyring_->prepare(ctx);
}

bool CommandDispatch::available(Command command) const {
    switch (command) {
        case Command::Sign:
            return static_cast<bool>(commands_.sign_file);
        case Command::VerifySignature:
            return static_cast<bool>(commands_.verify_signature);
        default:
            return true;
    }
}

bool CommandDispatch::rsa_encrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_encrypt;
}

bool CommandDispatch::rsa_decrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_decrypt;
}

bool CommandDispatch::uses_password(Command command) const {
    switch (command) {
        case Command::Encrypt:
            return !rsa_encrypts();
        case Command::Decrypt:
            return !rsa_decrypts();
        case Command::EncryptWithPassword:
            // Enter makes a password-mode container whatever the mode: it needs a password
            // even where the button (RSA mode) would not.
            return true;
        case Command::DecryptWithPassword:
            return !storage::get_rsa_mode_enabled();
        case Command::VerifyChain:
        case Command::Sign:
        case Command::VerifySignature:
            break;
    }
    return false;
}

bool CommandDispatch::uses_password(DropAction action) const {
    return action == DropAction::Decrypt || (action == DropAction::Encrypt && !rsa_encrypts());
}

bool CommandDispatch::password_typed(platform::Context& ctx, bool needed) const {
    if (!needed || !fields_().password.isEmpty()) return true;
    ctx.prompts.warning(ctx.owner, ui::APP_NAME.toString(), u"パスワードを入力してください。"_s);
    return false;
}

bool CommandDispatch::password_ready(platform::Context& ctx, Command command) const {
    return password_typed(ctx, uses_password(command));
}

bool CommandDispatch::password_ready(platform::Context& ctx, const DropPlan& plan) const {
    // The same check as the buttons': a password-mode container needs the typed password.
    return password_typed(
        ctx, std::any_of(plan.files.begin(), plan.files.end(),
                         [&](const DroppedFile& f) { return uses_password(f.action); }));
}

void CommandDispatch::run(platform::Context& ctx, Command command) {
    switch (command) {
        case Command::Encrypt:
            if (rsa_encrypts()) {
                encrypt_with_rsa(ctx, std::nullopt);
            } else {
                encrypt_with_password(ctx, std::nullopt);
            }
            return;
        case Command::Decrypt:
            if (rsa_decrypts()) {
                decrypt_with_rsa(ctx, std::nullopt);
            } else {
                decrypt_with_password(ctx, std::nullopt);
            }
            return;
        case Command::VerifyChain:
            // Checking signs nothing: no private key is loaded for it.
            container::verify_blockchain(
                ctx, keys::ChainKeyring::verifier().get(),
                commands_.show_history
                    ? container::ShowHistory([this, &ctx](const container::ChainHistory& h) {
                          commands_.show_history(ctx, h);
                      })
                    : container::ShowHistory());
            return;
        case Command::Sign:
            if (commands_.sign_file) commands_.sign_file(ctx);
            return;
        case Command::VerifySignature:
            if (commands_.verify_signature) commands_.verify_signature(ctx, {});
            return;
        case Command::EncryptWithPassword: {
            const CommandFields f = fields_();
            container::encrypt(ctx, f.password, f.memo, f.form, std::nullopt, chain_keys(ctx));
            return;
        }
        case Command::DecryptWithPassword: {
            const CommandFields f = fields_();
            container::decrypt(ctx, std::nullopt, f.password, f.memo, chain_keys(ctx), f.earlier);
            return;
        }
    }
}

namespace {

// The xz failure gets a box of its own in the password step. Any other failure is described on
// the error stream and then handed on, so that the busy wrapper shows it: a decryption that
// wrote nothing must not end with "完了しました。" and no word to the user.
template <typename Step>
void run_decryption(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        ui::report_handler_failure("decrypt_dispatch", e);
        throw;
    }
}

}  // namespace

void CommandDispatch::encrypt_with_password(platform::Context& ctx,
                                            const std::optional<QString>& file) {
    const CommandFields f = fields_();
    try {
        container::encrypt(ctx, f.password, f.memo, f.form, file, chain_keys(ctx));
    } catch (const std::exception& e) {
        const platform::BoxText box = encrypt_failure_box(e);
        ctx.prompts.error(ctx.owner, box.title, box.text);
    }
}

void CommandDispatch::encrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file) {
    // A failure here leaves the dispatcher for the busy wrapper, before the "RSA" line.
    const std::optional<QString> out_path = commands_.rsa_encrypt(ctx, file);
    // The bare "RSA" line tells a caller watching standard output which mode ran.
    platform::plain_line(u"RSA"_s);
    if (out_path) {
        const platform::BoxText box = rsa_encrypted_box(*out_path);
        ctx.prompts.info(ctx.owner, box.title, box.text);
    } else {
        const platform::BoxText box = rsa_encrypt_cancelled_box();
        ctx.prompts.warning(ctx.owner, box.title, box.text);
    }
}

void CommandDispatch::decrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file) {
    run_decryption([&] {
        // The bare "RSA" line tells a caller watching standard output which mode ran.
        platform::plain_line(u"RSA"_s);
        const std::optional<QString> plaintext_path = commands_.rsa_decrypt(ctx, file);
        if (plaintext_path) {
            const platform::BoxText box = rsa_decrypted_box(*plaintext_path);
            ctx.prompts.info(ctx.owner, box.title, box.text);
        } else {
            const platform::BoxText box = rsa_decrypt_cancelled_box();
            ctx.prompts.warning(ctx.owner, box.title, box.text);
        }
    });
}

void CommandDispatch::decrypt_with_password(platform::Context& ctx,
                                            const std::optional<QString>& file) {
    const CommandFields f = fields_();
    run_decryption([&] {
        try {
            container::decrypt(ctx, file, f.password, f.memo, chain_keys(ctx), f.earlier);
        } catch (const platform::XzFormatError&) {
            ctx.prompts.error(ctx.owner, ERROR_TITLE, not_password_mode_text());
        }
    });
}

namespace {

// The file a dropped folder held, as the walk found it: its work reads that file and no other.
const platform::WalkedFile* found_in_folder(const DroppedFile& file) {
    return file.found.links == platform::Links::NoFollow && file.found.path == file.path
               ? &file.found
               : nullptr;
}

}  // namespace

void CommandDispatch::run_dropped(platform::Context& ctx, const DroppedFile& file) {
    // A folder's files are worked on one after the other: each must still be what the drop found.
    if (const std::optional<QString> why = platform::changed_since_walk(file.found)) {
        throw platform::Error(*why);
    }
    switch (file.action) {
        case DropAction::Encrypt:
            if (rsa_encrypts()) {
                encrypt_with_rsa(ctx, file.path);
            } else {
                encrypt_with_password(ctx, file.path);
            }
            return;
        case DropAction::Decrypt:
            decrypt_with_password(ctx, file.path);
            return;
        case DropAction::RsaDecrypt:
            if (!commands_.rsa_decrypt) break;
            decrypt_with_rsa(ctx, file.path);
            return;
        case DropAction::VerifySignature:
            if (!commands_.verify_signature) break;
            commands_.verify_signature(ctx, file.path);
            return;
    }
    throw platform::Error(u"この種類のファイルを処理するコマンドがありません。"_s);
}

bool CommandDispatch::works_ahead(const DroppedFile& file) const {
    return (file.action == DropAction::Encrypt && !rsa_encrypts()) ||
           file.action == DropAction::Decrypt;
}

void CommandDispatch::begin_ahead(platform::Context& ctx) {
    ahead_.emplace();
    ahead_->fields = fields_();
    ahead_->password.emplace(ahead_->fields.password);
    ahead_->earlier.emplace(ahead_->fields.earlier);
    ahead_->keys = chain_keys(ctx);
}

void CommandDispatch::end_ahead() {
    if (ahead_) {
        platform::wipe(ahead_->fields.password);
        for (QString& p : ahead_->fields.earlier) platform::wipe(p);
    }
    ahead_.reset();
}

CommandDispatch::AheadWork CommandDispatch::work_ahead(const DroppedFile& file,
                                                       const platform::Work& work,
                                                       const std::function<void()>& wait_turn,
                                                       bool recheck) const {
    AheadWork done;
    if (!ahead_ || !works_ahead(file) || !container::memo_fits(ahead_->fields.memo)) return done;
    // The file as it was when its work began: at its turn it must still be so, or the run
    // works on it alone, as it finds it then.
    struct Stale {};
    const std::optional<platform::FileIdentity> before = platform::identity_of(file.path);
    const auto at_turn = [&] {
        wait_turn();
        if (platform::identity_of(file.path) != before) throw Stale{};
    };
    try {
        if (recheck) {
            done.passed_over = platform::changed_since_walk(file.found);
            if (done.passed_over) return done;
        }
        const QByteArray& password = ahead_->password->bytes;
        if (file.action == DropAction::Encrypt) {
            container::EncryptRequest request{file.path, password, ahead_->fields.memo,
                                              ahead_->fields.form, ahead_->keys};
            request.before_publish = at_turn;
            if (const platform::WalkedFile* walked = found_in_folder(file)) request.walked = *walked;
            done.sealed = container::encrypt_container(request, work);
        } else {
            done.opened = container::decrypt_container_with_any(
                file.path, password, ahead_->earlier->bytes, ahead_->fields.memo, work,
                ahead_->keys, at_turn, found_in_folder(file));
        }
    } catch (const Stale&) {
        done.stale = true;
    } catch (...) {
        done.error = std::current_exception();
    }
    return done;
}

namespace {

// Waits, as a piece of the command named `phase` that the work's own progress moves, for what
// was done ahead for the run's file.
CommandDispatch::AheadWork taken_ahead(platform::Context& ctx, platform::Phase phase,
                                       const CommandDispatch::TakeAhead& take) {
    CommandDispatch::AheadWork done;
    platform::run_work(ctx.runner, [&](const platform::Work& work) {
        work.enter(phase);
        done = take(work);
    });
    return done;
}

}  // namespace

app::FileOutcome CommandDispatch::run_in_batch(platform::Context& ctx, const DroppedFile& file,
                                                    const TakeAhead& take) {
    try {
        // What was done ahead for the file, unless it changed since (the run then does it all).
        std::optional<AheadWork> ahead;
        if (take) {
            const bool encrypts = file.action == DropAction::Encrypt;
            if (encrypts && works_ahead(file)) container::expect_encryption(ctx, file.path);
            const platform::Phase phase = !works_ahead(file) ? platform::Phase::Working
                                          : encrypts         ? platform::Phase::Encrypting
                                                             : platform::Phase::Decrypting;
            ahead = taken_ahead(ctx, phase, take);
            if (!works_ahead(file) || ahead->stale) ahead.reset();
        }
        // A folder's files are worked on one after the other: each must still be what the
        // drop found. With work ahead the run handed that check over: the work made it just
        // before it began, or it is made here for a file the run works on alone; a changed
        // file is passed over as the run would pass it over.
        if (take) {
            const std::optional<QString> why =
                ahead ? ahead->passed_over : platform::changed_since_walk(file.found);
            if (why) return app::FileOutcome::skipped(*why);
        } else if (const std::optional<QString> why = platform::changed_since_walk(file.found)) {
            throw platform::Error(*why);
        }
        AheadWork* done = ahead ? &*ahead : nullptr;
        switch (file.action) {
            case DropAction::Encrypt:
                return rsa_encrypts() ? rsa_encrypt_one(ctx, file.path)
                                      : password_encrypt_one(ctx, file.path, done,
                                                             found_in_folder(file));
            case DropAction::Decrypt:
                return password_decrypt_one(ctx, file.path, done, found_in_folder(file));
            case DropAction::RsaDecrypt:
                if (!commands_.rsa_decrypt) break;
                return rsa_decrypt_one(ctx, file.path);
            case DropAction::VerifySignature:
                if (!commands_.verify_signature) break;
                return verify_one(ctx, file.path);
        }
        throw platform::Error(u"この種類のファイルを処理するコマンドがありません。"_s);
    } catch (const FailureBox& e) {
        return failed(e.box);
    } catch (const std::exception& e) {
        return failed({ui::APP_NAME.toString(), platform::error_text(e)});
    }
}

app::FileOutcome CommandDispatch::password_encrypt_one(platform::Context& ctx,
                                                            const QString& path, AheadWork* ahead,
                                                            const platform::WalkedFile* walked) {
    const CommandFields f = ahead_ ? ahead_->fields : fields_();
    if (!container::memo_fits(f.memo))
        return failed({ERROR_TITLE, container::memo_too_long_text()});
    std::vector<platform::BoxText> notes;
    if (auto memo_note = container::memo_holds_password_box(f.memo, f.password))
        notes.push_back(*memo_note);
    try {
        container::EncryptedContainer sealed;
        if (ahead) {
            if (ahead->error) std::rethrow_exception(ahead->error);
            sealed = std::move(*ahead->sealed);
        } else {
            container::expect_encryption(ctx, path);
            const container::PasswordBytes pw(f.password);
            container::EncryptRequest request{path, pw.bytes, f.memo, f.form, chain_keys(ctx)};
            if (walked) request.walked = *walked;
            platform::run_work(ctx.runner, [&](const platform::Work& work) {
                sealed = container::encrypt_container(request, work);
            });
        }
        const container::Encrypted done = container::dispose_of_source(ctx, path, sealed);
        if (done.disposal.kind == storage::SourceDisposal::Kind::Failed)
            std::rethrow_exception(done.disposal.error);
        platform::Report report = container::encrypted_report(path, done);
        // In the summary a declined deletion is what became of the file, not a cancel.
        for (platform::BoxText& box : report.done) {
            if (box == storage::declined_box()) box = {u"完了"_s, storage::declined_summary_text()};
        }
        // Removed without a question: the summary is where the user learns it.
        if (done.disposal.kind == storage::SourceDisposal::Kind::Removed && !done.disposal.asked)
            report.done.push_back({u"完了"_s, storage::removed_summary_text()});
        return outcome_of(report, std::move(notes));
    } catch (const platform::ReplacedSinceWalkError& e) {
        return app::FileOutcome::skipped(e.message());
    } catch (const std::exception& e) {
        return failed(encrypt_failure_box(e));
    }
}

CommandDispatch::DropQuestion CommandDispatch::drop_question(const DropPlan& plan) const {
    std::array<int, 5> counts{};
    for (const DroppedFile& f : plan.files) {
        switch (f.action) {
            case DropAction::Encrypt:
                ++counts[rsa_encrypts() ? 1 : 0];
                break;
            case DropAction::Decrypt:
                ++counts[2];
                break;
            case DropAction::RsaDecrypt:
                ++counts[3];
                break;
            case DropAction::VerifySignature:
                ++counts[4];
                break;
        }
    }
    const std::array<QString, 5> what{u"%1 件を暗号化"_s, u"%1 件を公開鍵で暗号化"_s,
                                      u"%1 件を復号"_s, u"%1 件を秘密鍵で復号"_s,
                                      u"%1 件の署名を検証"_s};
    QStringList parts;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) parts << what[i].arg(counts[i]);
    }
    QString text = parts.join(u'、') + u"します。"_s;
    if (!plan.refused.empty())
        text += u"\n処理できない %1 件は除きます。"_s.arg(plan.refused.size());
    // Yes removes the originals where the settings say so without a question: the question is
    // where the user learns it, and Enter alone must not do it.
    const std::optional<QString> removal = storage::auto_removal_notice(counts[0]);
    if (removal) text += u"\n"_s + *removal;
    text += u"\n\n実行しますか？"_s;
    // Encrypting some and decrypting others at once is seldom what was meant.
    const bool mixed = parts.size() > 1;
    return {{u"ドロップの確認"_s, text},
            mixed || removal ? platform::DefaultAnswer::No : platform::DefaultAnswer::Yes};
}

void CommandDispatch::begin_batch(int count) {
    batch_count_ = count;
    batch_recipient_.reset();
}

app::FileOutcome CommandDispatch::rsa_encrypt_one(platform::Context& ctx,
                                                       const QString& path) {
    if (!platform::is_regular_file(path))
        throw platform::FileError(platform::not_regular_file_text(path));
    if (!batch_recipient_) batch_recipient_ = commands_.choose_recipient(ctx, batch_count_);
    const std::optional<keys::RqelEncryptResult> result =
        *batch_recipient_ ? commands_.rsa_encrypt_file(ctx, path, **batch_recipient_)
                          : std::nullopt;
    // The bare "RSA" line tells a caller watching standard output which mode ran.
    platform::plain_line(u"RSA"_s);
    if (!result) return failed(rsa_encrypt_cancelled_box());
    return app::FileOutcome::done(platform::box_line(rsa_encrypted_box(result->output)));
}

app::FileOutcome CommandDispatch::rsa_decrypt_one(platform::Context& ctx,
                                                       const QString& path) {
    platform::plain_line(u"RSA"_s);
    const std::optional<keys::RqelDecryptResult> result = commands_.rsa_decrypt_file(ctx, path);
    if (!result) return failed(rsa_decrypt_cancelled_box());
    keys::note_rqel_decrypted(*result, platform::user_name(), QString());
    switch (result->outcome) {
        case keys::RqelDecryptOutcome::Decrypted:
            break;
        case keys::RqelDecryptOutcome::KeyMismatch:
            return failed(keys::rqel_mismatch_box());
        case keys::RqelDecryptOutcome::Damaged:
            return failed(keys::rqel_failure_box(result->reason));
    }
    return app::FileOutcome::done(platform::box_line(rsa_decrypted_box(result->output)));
}

app::FileOutcome CommandDispatch::verify_one(platform::Context& ctx, const QString& path) {
    const keys::SignatureResult result = commands_.find_signer(ctx, path);
    // As the button does: a signature no known key accepts may be checked with a key the user
    // picks.
    if (result.outcome == keys::SignatureOutcome::NotVerified) {
        const keys::PickedKey picked = keys::pick_key_and_verify(ctx, result, ctx.owner);
        if (picked.result == keys::PickedKey::Result::Verified) {
            return app::FileOutcome::done(platform::box_line(*picked.box));
        }
        if (picked.box) return failed(*picked.box);
    }
    const platform::BoxText box = keys::signature_box(result);
    if (result.outcome != keys::SignatureOutcome::Verified) return failed(box);
    return app::FileOutcome::done(platform::box_line(box));
}

app::FileOutcome CommandDispatch::password_decrypt_one(platform::Context& ctx,
                                                            const QString& path, AheadWork* ahead,
                                                            const platform::WalkedFile* walked) {
    const CommandFields f = ahead_ ? ahead_->fields : fields_();
    if (!container::memo_fits(f.memo))
        return failed({ERROR_TITLE, container::memo_too_long_text()});
    try {
        container::DecryptResult result;
        if (ahead) {
            if (ahead->error) std::rethrow_exception(ahead->error);
            result = std::move(*ahead->opened);
        } else {
            const container::PasswordBytes pw(f.password);
            const container::PasswordsBytes earlier(f.earlier);
            const container::ChainKeys keys = chain_keys(ctx);
            platform::run_work(ctx.runner, [&](const platform::Work& work) {
                result = container::decrypt_container_with_any(path, pw.bytes, earlier.bytes,
                                                               f.memo, work, keys, {}, walked);
            });
        }
        if (result.outcome != container::DecryptOutcome::Decrypted)
            return failed({ERROR_TITLE, container::decrypt_failure_text(path, result)});
        // The plaintext is complete, the container as it was: told as a failure, as a failed
        // write of the container always was.
        if (result.chain == container::ChainUpdate::WriteBackFailed) {
            const QString note = container::chain_update_text(result);
            ui::report_handler_failure("decrypt_dispatch", platform::Error(note));
            return failed({ui::APP_NAME.toString(), note});
        }
        const std::optional<platform::BoxText> chain_note = container::chain_note_box(result);
        return app::FileOutcome::done(
            done_with_notes(platform::box_line(container::decrypted_box(result.output)),
                            chain_note ? platform::box_line(*chain_note) : QString()));
    } catch (const platform::XzFormatError&) {
        return failed({ERROR_TITLE, not_password_mode_text()});
    } catch (const platform::ReplacedSinceWalkError& e) {
        return app::FileOutcome::skipped(e.message());
    } catch (const std::exception& e) {
        ui::report_handler_failure("decrypt_dispatch", e);
        return failed({ui::APP_NAME.toString(), platform::error_text(e)});
    }
}

}  // namespace kessvane::shell
