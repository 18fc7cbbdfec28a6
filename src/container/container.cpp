/*
 * Leads the user through encrypting or decrypting one file: asks for a path, runs the heavy work
 * through the context's runner, then turns the outcome into boxes and a status for the caller.
 * Encryption settles the history of the container it would replace, writes the new container, and
 * reads that back before the source may be disposed of. Decryption passes its result to the
 * reporting half, which words both the plaintext's outcome and what became of the audit chain. Box
 * texts are built apart from the code that shows them, so a caller can run the work and the
 * reporting separately.
 */
#include "container/container.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

#include "container/container_check.h"
#include "container/container_core.h"
#include "container/container_format.h"
#include "container/container_internal.h"
#include "container/passchk.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "platform/work.h"
#include "storage/file_disposal.h"
#include "storage/load_conf.h"

namespace kessvane::container {

namespace {

const QString ERROR_TITLE = QStringLiteral("エラー");
const QString DONE_TITLE = QStringLiteral("完了");
const QString WARNING_TITLE = QStringLiteral("警告");

// A container whose name holds neither suffix would be overwritten by its own plaintext.
QString no_output_name_text(const QString& container) {
    return QStringLiteral(
               "復号先のファイル名を決められません。\n"
               "ファイル名に .vqel も .vqelwav も含まれていないため、"
               "復号したデータで元のファイルを上書きしてしまいます:\n") +
           QDir::toNativeSeparators(container);
}

// The hook is a function-local static, built on first use and shared by the whole process. The
// reference lets set_after_commit_hook assign to the same object that read_back calls.
AfterCommitHook& after_commit_hook() {
    static AfterCommitHook hook;
    return hook;
}

// The container as it is on disk now, read back in full and authenticated with its key.
ContainerCheck read_back(platform::Context& ctx, const EncryptedContainer& container) {
    // The hook runs before the check, so whatever it does to the file on disk is what the check
    // then sees. An empty hook is skipped.
    if (after_commit_hook()) after_commit_hook()(container.path);
    ContainerCheck check;
    try {
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            check = check_container(container.path, &container.seal, work);
        });
    } catch (const platform::CancelledError&) {
        // The cancellation goes on as the same exception type, with a text saying that the
        // container exists but was not verified. Its claim that the source was kept holds because
        // dispose_of_source calls this before it disposes of anything.
        throw platform::CancelledError(read_back_cancelled_text(container.path));
    }
    return check;
}

// A memo over its limit is refused before any file is asked for, so that no work is lost.
bool memo_accepted(platform::Context& ctx, const QString& memo) {
    if (memo_fits(memo)) return true;
    ctx.prompts.error(ctx.owner, ERROR_TITLE, memo_too_long_text());
    return false;
}

}  // namespace

// Announces the stages of a run ahead of time: one encrypting stage weighted by the source's size,
// then the disposal stages for that same size. It has to come before the work it describes.
void expect_encryption(platform::Context& ctx, const QString& source) {
    const qint64 size = QFileInfo(source).size();
    std::vector<platform::Stage> stages{{platform::Phase::Encrypting, size}};
    for (const platform::Stage& s : storage::disposal_stages(size)) stages.push_back(s);
    platform::expect_stages(ctx.runner, stages);
}

QString read_back_cancelled_text(const QString& container) {
    return QStringLiteral(
               "キャンセルしました。暗号化したファイルは書き込みましたが、検証していません。"
               "元のファイルは残しました: ") +
           QDir::toNativeSeparators(container);
}

void set_after_commit_hook(AfterCommitHook hook) {
    after_commit_hook() = std::move(hook);
}

namespace {

// The window reads the history of the container the encryption would replace first: a history
// it cannot verify is not silently dropped. Asked (the default: a new history, the earlier
// container kept aside under kept_aside_path); false when the encryption is not to go on. A
// file there that reads as no container at all is replaced as before, and said afterwards.
bool earlier_history_settled(platform::Context& ctx, EncryptRequest& request) {
    // The sound form is written beside the .vqel, which stays as it is.
    if (request.form != platform::ContainerForm::Xz) return true;
    // The suffix is added to the full source name and does not replace its extension, so
    // "report.pdf" becomes "report.pdf" plus the suffix.
    const QString earlier = request.source + platform::kind_suffix(platform::FileKind::Vqel);
    platform::run_work(ctx.runner, [&](const platform::Work& work) {
        work.enter(platform::Phase::Reading);
        // The history read here stays in the request, so encrypt_container works from the same
        // finding the user was asked about.
        request.history =
            history_to_take_over(earlier, request.password, request.keys.verifier.get(), work);
    });
    // Only a history that exists but could not be verified needs a decision. The other outcomes go
    // on without a question and leave request.earlier at its default.
    if (request.history->because != NotTaken::Unverified) return true;
    const QString aside = QDir::toNativeSeparators(kept_aside_path(earlier));
    // A file already under the aside name ends the encryption before the question is asked,
    // because keeping the earlier container there would collide with it.
    if (QFileInfo::exists(kept_aside_path(earlier))) {
        ctx.prompts.error(
            ctx.owner, QStringLiteral("エラー"),
            QStringLiteral("「%1」の履歴は確かめられないため引き継げず、それまでの暗号化ファイルを"
                           "残す名前「%2」はすでに使われています。暗号化を中止しました。\n"
                           "どちらかを別の場所へ移してから、もう一度暗号化してください。")
                .arg(QDir::toNativeSeparators(earlier), aside));
        return false;
    }
    if (!ctx.prompts.ask_yes_no(
            ctx.owner, QStringLiteral("確認"),
            QStringLiteral(
                "「%1」の履歴は確かめられないため、引き継げません。\n%2\n\n"
                "新しい履歴で暗号化し、それまでの暗号化ファイルは「%3」として残しますか？\n"
                "「いいえ」を選ぶと暗号化を中止します。")
                .arg(QDir::toNativeSeparators(earlier), request.history->not_taken, aside),
            platform::DefaultAnswer::Yes))
        return false;
    // Set only after a yes, so the earlier container is kept aside only with the user's consent.
    request.earlier = EarlierContainer::KeptAside;
    return true;
}

}  // namespace

// Done is also the answer when nothing was encrypted: a memo over the limit, no file picked, or a
// no to starting a new history. Callers can't take it as proof that a container was written.
EncryptStatus encrypt(platform::Context& ctx, const QString& password, const QString& memo,
                      platform::ContainerForm form, const std::optional<QString>& chosen,
                      const ChainKeys& keys) {
    if (!memo_accepted(ctx, memo)) return EncryptStatus::Done;
    const QString source =
        chosen ? *chosen
               : ctx.prompts.open_file(ctx.owner, QStringLiteral("暗号化するファイルを選択"),
                                       QString());
    // Covers both a dismissed file dialog and an empty path handed in by the caller.
    if (source.isEmpty()) return EncryptStatus::Done;
    // A warning only: the encryption goes on whatever the memo holds.
    warn_if_memo_holds_password(ctx, memo, password);
    expect_encryption(ctx, source);
    EncryptedContainer output;
    {
        // The password bytes live only in this block. The later read-back checks the container
        // with output.seal, not the password, so they can go before the disposal and its boxes.
        // The request is declared after them and so is destroyed first.
        const PasswordBytes pw(password);
        EncryptRequest request{source, pw.bytes, memo, form, keys};
        if (!earlier_history_settled(ctx, request)) return EncryptStatus::Done;
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            output = encrypt_container(request, work);
        });
    }
    return dispose_of_source_and_report(ctx, source, output);
}

void warn_if_memo_holds_password(platform::Context& ctx, const QString& memo,
                                 const QString& password) {
    if (const std::optional<platform::BoxText> box = memo_holds_password_box(memo, password))
        ctx.prompts.warning(ctx.owner, box->title, box->text);
}

// Builds the box without showing it, for callers that show it themselves; nothing is returned when
// passchk does not find the password in the memo.
std::optional<platform::BoxText> memo_holds_password_box(const QString& memo,
                                                         const QString& password) {
    if (!passchk(memo, password)) return std::nullopt;
    return platform::BoxText{
        WARNING_TITLE, QStringLiteral("メモにパスワードが含まれています。\nセキュリティの都合上、"
                                      "メモにパスワードを含めない事を推奨します")};
}

// Takes the disposal mode from the stored configuration, read anew at each call.
Encrypted dispose_of_source(platform::Context& ctx, const QString& source,
                            const EncryptedContainer& container) {
    return dispose_of_source(ctx, source, container, storage::load_config());
}

Encrypted dispose_of_source(platform::Context& ctx, const QString& source,
                            const EncryptedContainer& container, const QString& mode) {
    // Starts as Done and is changed only by the steps below. The initialisers are positional, so
    // they must follow the order of the members of Encrypted.
    Encrypted done{container.path, EncryptStatus::Done, {}, {}, container.history_not_taken};
    // With a mode that does not dispose of the source there is no read-back either, so Done then
    // means written, not verified.
    if (storage::may_dispose(mode)) {
        // The source goes only once the container on disk is known to open: a write that the
        // disk acknowledged but did not keep would otherwise cost the original.
        const ContainerCheck check = read_back(ctx, container);
        // Returning here skips the disposal entirely: the source stays, and done.disposal keeps
        // its default value.
        if (!check.healthy()) {
            done.status = EncryptStatus::NotVerified;
            done.not_verified = check.reason;
            return done;
        }
    }
    done.disposal = storage::dispose_of_source(ctx, source, mode, container.source,
                                                container.source_links);
    // A disposal that failed leaves the status at Done. Callers must look at disposal.kind as
    // well, as report_encrypted does.
    if (done.disposal.kind == storage::SourceDisposal::Kind::SourceChanged)
        done.status = EncryptStatus::SourceChanged;
    return done;
}

// A container that failed its check yields the error box alone, without the disposal report or the
// history warning. Otherwise the disposal report comes first and the other boxes are added to it.
platform::Report encrypted_report(const QString& source, const Encrypted& encrypted) {
    if (encrypted.status == EncryptStatus::NotVerified) {
        return {platform::BoxText{ERROR_TITLE,
                                  QStringLiteral("書き込んだ暗号化ファイルを検証できませんでした。"
                                                 "元のファイルは残しました。\n") +
                                      encrypted.not_verified},
                {},
                {}};
    }
    platform::Report report = storage::disposal_report(source, encrypted.disposal);
    if (!encrypted.history_not_taken.isEmpty())
        report.warnings.push_back({WARNING_TITLE, history_not_taken_text(encrypted)});
    // For a changed source no completion box is added; the disposal report and any history warning
    // are all that is shown.
    if (encrypted.status == EncryptStatus::Done) {
        report.done.push_back({DONE_TITLE, QStringLiteral("暗号化完了:\n") +
                                               QDir::toNativeSeparators(encrypted.container)});
    }
    return report;
}

QString history_not_taken_text(const Encrypted& encrypted) {
    // Both values go into one arg() call, which fills the markers in a single pass: a path that
    // itself contains "%2" is left as it is. Two chained calls would replace it.
    return QStringLiteral(
               "それまでの暗号化ファイルの履歴は確かめられないため引き継がず、新しい履歴"
               "（新しい識別子）で暗号化しました:\n%1\n%2")
        .arg(QDir::toNativeSeparators(encrypted.container), encrypted.history_not_taken);
}

EncryptStatus report_encrypted(platform::Context& ctx, const QString& source,
                               const Encrypted& encrypted) {
    // A failed disposal is raised again before any box is shown, so the caller's error handling
    // reports it. disposal.error must hold an exception here, since rethrowing a null one is
    // undefined.
    if (encrypted.disposal.kind == storage::SourceDisposal::Kind::Failed)
        std::rethrow_exception(encrypted.disposal.error);
    platform::show_report(ctx.prompts, ctx.owner, encrypted_report(source, encrypted));
    return encrypted.status;
}

EncryptStatus dispose_of_source_and_report(platform::Context& ctx, const QString& source,
                                           const EncryptedContainer& container) {
    return report_encrypted(ctx, source, dispose_of_source(ctx, source, container));
}

QString container_file_filter() {
    return QStringLiteral("暗号化ファイル (*.vqel *.vqelwav)");
}

// A memo over the limit gives Retry, so the user can shorten it, while a dismissed file dialog
// gives Done. The password is tried together with the earlier ones, and the memo and keys go along
// for the block that may be appended.
DecryptStatus decrypt(platform::Context& ctx, const std::optional<QString>& path,
                      const QString& password, const QString& memo, const ChainKeys& keys,
                      const std::vector<QString>& earlier) {
    if (!memo_accepted(ctx, memo)) return DecryptStatus::Retry;
    QString container = path.value_or(QString());
    if (container.isEmpty()) {
        container = ctx.prompts.open_file(
            ctx.owner, QStringLiteral("復号化する.vqelファイルを選択"), container_file_filter());
        if (container.isEmpty()) return DecryptStatus::Done;
    }
    DecryptResult result;
    {
        const PasswordBytes pw(password);
        const PasswordsBytes others(earlier);
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            result = decrypt_container_with_any(container, pw.bytes, others.bytes, memo, work,
                                                keys);
        });
    }
    // Reporting happens after the password bytes are gone, since boxes may stay open for a long
    // time.
    return report_decrypted(ctx, container, result);
}

// The outcome decides first, then the chain: a decryption can succeed and still end in an
// exception or a second, warning box. Of the failures, only a bad format or a wrong password gives
// Retry.
DecryptStatus report_decrypted(platform::Context& ctx, const QString& container,
                               const DecryptResult& result) {
    if (result.outcome == DecryptOutcome::Decrypted) {
        // The plaintext is complete; the container stays as it was. Told as a failure, as a
        // failed write of the container always was, with where the plaintext went.
        if (result.chain == ChainUpdate::WriteBackFailed)
            throw platform::Error(chain_update_text(result));
        const platform::BoxText done = decrypted_box(result.output);
        ctx.prompts.info(ctx.owner, done.title, done.text);
        if (const std::optional<platform::BoxText> note = chain_note_box(result))
            ctx.prompts.warning(ctx.owner, note->title, note->text);
        return DecryptStatus::Done;
    }
    ctx.prompts.error(ctx.owner, ERROR_TITLE, decrypt_failure_text(container, result));
    // The user may correct the password, or pick another file, after these.
    const bool retry = result.outcome == DecryptOutcome::InvalidFormat ||
                       result.outcome == DecryptOutcome::WrongPassword;
    return retry ? DecryptStatus::Retry : DecryptStatus::Done;
}

platform::BoxText decrypted_box(const QString& output) {
    return {DONE_TITLE, QStringLiteral("復号化完了:\n") + QDir::toNativeSeparators(output)};
}

// Relies on chain_update_text being empty when there is nothing to say, which is how a plain
// success shows no second box.
std::optional<platform::BoxText> chain_note_box(const DecryptResult& result) {
    const QString note = chain_update_text(result);
    if (note.isEmpty()) return std::nullopt;
    return platform::BoxText{WARNING_TITLE, note};
}

QString foreign_chain_text() {
    return QStringLiteral(
        "このファイルのブロックチェーンは、いまの暗号文の記録ではありません。"
        "別のファイルや古い版の履歴が付け替えられている可能性があります。");
}

namespace {

// Says why the history was not extended; empty when it was extended or not kept. The switch has no
// default, so a compiler can point out a newly added ChainUpdate value that lacks a text.
QString chain_left_text(const DecryptResult& result) {
    const QString unchanged = QStringLiteral("（暗号化ファイルは変更していません）。");
    switch (result.chain) {
        case ChainUpdate::Extended:
        case ChainUpdate::NotKept:
            break;
        case ChainUpdate::Foreign:
            return foreign_chain_text() +
                   QStringLiteral(
                       "\n復号したファイルは書き出しましたが、この履歴には追記して"
                       "いません") +
                   unchanged;
        case ChainUpdate::Unverified:
            // Reads result.seals without testing it, so a result marked Unverified must carry its
            // seal report.
            return QStringLiteral(
                       "このファイルの履歴の封印を確かめられませんでした。復号したファイルは"
                       "書き出しましたが、この履歴には追記せず、この端末の記録にも残して"
                       "いません") +
                   unchanged + u'\n' + seal_faults_text(*result.seals);
        case ChainUpdate::Unreadable:
            return QStringLiteral("ブロックチェーンを読み込めないため、履歴には追記していません") +
                   unchanged + u'\n' + result.chain_reason;
        case ChainUpdate::Full:
            // The shift by 20 turns bytes into whole MiB, rounding down: 67108864 bytes would show
            // as 64.
            return QStringLiteral(
                       "ブロックチェーンが上限（%1 ブロック / %2 MiB）に達するため、"
                       "履歴には追記していません")
                       .arg(MAX_CHAIN_BLOCKS)
                       .arg(MAX_CHAIN_TEXT_BYTES >> 20) +
                   unchanged;
        case ChainUpdate::WriteBackFailed:
            return QStringLiteral("復号したファイルは書き出しました:\n") +
                   QDir::toNativeSeparators(result.output) +
                   QStringLiteral("\nブロックチェーンを暗号化ファイルに書き戻せませんでした") +
                   unchanged + u'\n' + result.chain_reason;
    }
    return QString();
}

}  // namespace

// Joins two independent findings: what happened to the chain, and password tags that did not hold.
// An extended chain with a tag failure gives just the tag text, a foreign one with a failure gives
// both, and an extended one without gives an empty string.
QString chain_update_text(const DecryptResult& result) {
    QStringList lines;
    if (QString left = chain_left_text(result); !left.isEmpty()) lines << left;
    if (result.seals) {
        if (QString tags = tag_failure_text(*result.seals); !tags.isEmpty()) lines << tags;
    }
    return lines.join(u'\n');
}

// Empty for a successful decryption; report_decrypted asks only after ruling that out. The
// container's path is used only when no output name could be found.
QString decrypt_failure_text(const QString& container, const DecryptResult& result) {
    switch (result.outcome) {
        case DecryptOutcome::WavUnreadable:
            return QStringLiteral("WAVデータの復元に失敗しました");
        case DecryptOutcome::InvalidFormat:
            return QStringLiteral("ファイル形式が不正です");
        case DecryptOutcome::WrongPassword:
            return QStringLiteral(
                "復号失敗：パスワードが間違っているか、ファイルが改ざんされています。");
        case DecryptOutcome::NoOutputName:
            return no_output_name_text(container);
        case DecryptOutcome::Decrypted:
            break;
    }
    return QString();
}

}  // namespace kessvane::container
