// SourceDisposal of a source file after its container has been written: delete_file and the
// secure overwrite that may precede the removal.

#include "storage/file_disposal.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <optional>

#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/resolved_path.h"
#include "platform/work.h"
#include "storage/file_disposal_internal.h"
#include "storage/load_conf.h"

namespace kessvane::storage {

namespace {

platform::BoxText changed_box(const QString& filepath) {
    return {QStringLiteral("エラー"),
            QDir::toNativeSeparators(filepath) + u'\n' + source_changed_text()};
}

// The contents are still there under the other names; the user chose an overwrite and should
// know that it did not happen.
platform::BoxText name_only_box(const QString& path) {
    return {QStringLiteral("警告"), QDir::toNativeSeparators(path) +
                                        QStringLiteral("\nには別の名前（ハードリンク）があるため、"
                                                       "上書きせずにこの名前だけを削除しました。"
                                                       "内容は別の名前から読めます。")};
}

// The removal itself.
SourceDisposal dispose(const QString& path, const platform::FileIdentity& encrypted,
                       platform::Runner* runner, bool asked) {
    // The result carries the path and the answer whatever happens below, so that the boxes can be
    // built later from this value alone.
    SourceDisposal d;
    d.path = path;
    d.asked = asked;
    try {
        switch (_do_delete(path, encrypted, runner)) {
            case platform::Removal::Changed:
                d.kind = SourceDisposal::Kind::SourceChanged;
                break;
            case platform::Removal::NameOnly:
                d.kind = SourceDisposal::Kind::NameOnly;
                break;
            case platform::Removal::Removed:
                d.kind = SourceDisposal::Kind::Removed;
                break;
            case platform::Removal::Gone:
                d.kind = SourceDisposal::Kind::Vanished;
                break;
        }
    } catch (const platform::CancelledError&) {
        // Handled ahead of the general case so that a stop leaves as an exception instead of
        // turning into a Failed result. The new text tells the user that the source may be partly
        // overwritten.
        throw platform::CancelledError(overwrite_cancelled_text(path));
    } catch (const std::exception&) {
        d.kind = SourceDisposal::Kind::Failed;
        // Held with its original type until report_disposal rethrows it; nothing is shown here.
        d.error = std::current_exception();
    }
    return d;
}

}  // namespace

// Only an estimate for the progress display: in mode "ask" the stages are counted before the user
// has answered, and a "no" leaves them unused.
std::vector<platform::Stage> disposal_stages(qint64 source_bytes) {
    std::vector<platform::Stage> stages;
    // A config.ini that cannot be read is told by the disposal itself, once the container is
    // written; the progress only goes without the pieces it would have added.
    QString mode;
    try {
        mode = load_config();
    } catch (const std::exception&) {
        return stages;
    }
    if (!may_dispose(mode)) return stages;
    // The container is about as large as its source.
    stages.push_back({platform::Phase::Verifying, source_bytes});
    // Each pass writes the whole file again: 1,000,000 bytes at 3 passes count as 3,000,000.
    if (is_secure_delete_enabled())
        stages.push_back({platform::Phase::Overwriting, source_bytes * secure_delete_passes()});
    return stages;
}

QString overwrite_cancelled_text(const QString& path) {
    return QStringLiteral(
               "キャンセルしました。暗号化したファイルは検証済みです。元のファイルは上書きの途中で"
               "止めたため、一部が上書きされている可能性があります: ") +
           QDir::toNativeSeparators(path);
}

QString source_changed_text() {
    return QStringLiteral(
        "暗号化した後に変更されたか別のファイルに置き換えられたため、削除しませんでした。"
        "暗号化したファイルはそのまま残っています。");
}

QString source_vanished_text(const QString& filepath) {
    return QDir::toNativeSeparators(filepath) +
           QStringLiteral("\nは削除する前に見つからなくなっていました（移動された可能性があります）。"
                          "何も上書き・削除していません。");
}

platform::Removal _do_delete(const QString& path, const platform::FileIdentity& encrypted,
                             platform::Runner* runner) {
    // Both settings are read now, as the user may have changed them while the question was open.
    const std::optional<long long> passes =
        is_secure_delete_enabled() ? std::optional(secure_delete_passes()) : std::nullopt;
    // The work fills this in by reference, so the result is right only because run_work returns
    // after the lambda has finished. No value in passes means a removal without an overwrite.
    platform::Removal removal = platform::Removal::Gone;
    platform::run_work(runner, [&](const platform::Work& work) {
        removal = platform::remove_checked(path, encrypted, passes, work);
    });
    return removal;
}

// The comparison is exact and case-sensitive, so an unknown or differently spelled mode such as
// "Auto" keeps the file.
bool may_dispose(const QString& mode) {
    return mode == u"auto" || mode == u"ask";
}

// NameOnly counts as Removed because the name is gone, although the contents can still be read
// elsewhere. Failed would map to Kept, but report_disposal throws before it gets that far. Without
// a default case, the compiler can point out a Kind added later and not handled here.
DisposalOutcome SourceDisposal::outcome() const {
    switch (kind) {
        case Kind::Removed:
        case Kind::NameOnly:
            return DisposalOutcome::Removed;
        case Kind::SourceChanged:
            return DisposalOutcome::SourceChanged;
        case Kind::Vanished:
            return DisposalOutcome::Vanished;
        case Kind::NotAsked:
        case Kind::Declined:
        case Kind::Failed:
            break;
    }
    return DisposalOutcome::Kept;
}

// The order matters: the mode is judged before the path is touched, the path is resolved once so
// that check, question and removal all concern the same file, and only mode "ask" passes through
// the check and the question. Both ways end in dispose, which is given the identity of the
// encrypted file.
SourceDisposal dispose_of_source(platform::Context& ctx, const QString& filepath,
                                 const QString& mode, const platform::FileIdentity& encrypted,
                                 platform::Links links) {
    // The default value is NotAsked with an empty path, which disposal_report turns into an empty
    // report.
    if (!may_dispose(mode)) return {};
    const QString path =
        links == platform::Links::NoFollow ? filepath : platform::resolved_path(filepath);
    // No check is made here in mode "auto": dispose passes the identity on to remove_checked and
    // can itself come back with SourceChanged.
    if (mode == u"auto") return dispose(path, encrypted, ctx.runner, false);
    // Asking about a file that is no longer the one encrypted would name the wrong file.
    if (platform::check_for_removal(path, encrypted) == platform::RemovalCheck::Changed) {
        return {SourceDisposal::Kind::SourceChanged, false, path, {}};
    }
    // Yes destroys the original: a reflexive Enter must keep it. The question names the file
    // that goes, where a link led to it.
    if (!ctx.prompts.ask_yes_no(
            ctx.owner, QStringLiteral("削除確認"),
            QStringLiteral("%1\nを削除しますか？").arg(QDir::toNativeSeparators(path)),
            platform::DefaultAnswer::No)) {
        // asked stays false after a "no": it marks only a "yes", which earns the box confirming
        // the deletion.
        return {SourceDisposal::Kind::Declined, false, path, {}};
    }
    // The file may have changed while the question was open, so the identity goes along again and
    // the earlier check is not relied on.
    return dispose(path, encrypted, ctx.runner, true);
}

platform::BoxText declined_box() {
    return {QStringLiteral("キャンセル"), QStringLiteral("削除を中止しました。")};
}

QString declined_summary_text() {
    return QStringLiteral("元のファイルは残しました（削除しないを選びました）。");
}

namespace {

// Both phrases end in the noun for deletion so that they fit inside the notice and before the verb
// ending in removed_summary_text. The settings are read at each call, so a summary made after a
// change of settings describes the new ones.
QString overwrite_words() {
    return is_secure_delete_enabled()
               ? QStringLiteral("%1 回上書きしてから削除").arg(secure_delete_passes())
               : QStringLiteral("上書きせずに削除");
}

}  // namespace

// The count fills the first placeholder and the overwrite phrase the second. A count of zero or
// less gives no notice, as there is nothing to warn about.
std::optional<QString> auto_removal_notice(int count, const QString& mode) {
    if (mode != u"auto" || count <= 0) return std::nullopt;
    return QStringLiteral("暗号化した %1 件の元のファイルは、確認なしで削除されます（%2）。")
        .arg(count)
        .arg(overwrite_words());
}

QString removed_summary_text() {
    return QStringLiteral("元のファイルは%1しました。").arg(overwrite_words());
}

// Turns a disposal into boxes without showing them, so a caller can also collect the reports of
// many files. A plain removal in mode "auto" gives an empty report, since the user was asked
// nothing.
platform::Report disposal_report(const QString& filepath, const SourceDisposal& disposal) {
    platform::Report report;
    switch (disposal.kind) {
        case SourceDisposal::Kind::NotAsked:
        case SourceDisposal::Kind::Failed:
            break;
        case SourceDisposal::Kind::Declined:
            report.done.push_back(declined_box());
            break;
        case SourceDisposal::Kind::SourceChanged:
            report.error = changed_box(filepath);
            break;
        case SourceDisposal::Kind::Vanished:
            report.warnings.push_back({QStringLiteral("警告"), source_vanished_text(filepath)});
            break;
        case SourceDisposal::Kind::NameOnly:
            // This box names the path the removal went to, which differs from filepath when a link
            // was followed.
            report.warnings.push_back(name_only_box(disposal.path));
            // A confirmed NameOnly removal gets two boxes, the warning and then the confirmation;
            // an unasked one gets only the warning.
            [[fallthrough]];
        case SourceDisposal::Kind::Removed:
            if (disposal.asked)
                report.done.push_back({QStringLiteral("完了"), QStringLiteral("削除しました。")});
            break;
    }
    return report;
}

DisposalOutcome report_disposal(platform::Context& ctx, const QString& filepath,
                                const SourceDisposal& disposal) {
    // Rethrown before any box is shown, so the caller receives the original error and has to tell
    // the user about it.
    if (disposal.kind == SourceDisposal::Kind::Failed) std::rethrow_exception(disposal.error);
    platform::show_report(ctx.prompts, ctx.owner, disposal_report(filepath, disposal));
    return disposal.outcome();
}

DisposalOutcome delete_file(platform::Context& ctx, const QString& filepath, const QString& mode,
                            const platform::FileIdentity& encrypted) {
    // Links are followed here, by the default argument, while the report still gets the name as
    // the caller gave it.
    return report_disposal(ctx, filepath, dispose_of_source(ctx, filepath, mode, encrypted));
}

}  // namespace kessvane::storage
