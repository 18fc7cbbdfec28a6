// Disposal of a source file after its container has been written: delete_file and the
// secure overwrite that may precede the removal.

#include "storage/file_disposal.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "platform/prompts.h"
#include "platform/resolved_path.h"
#include "platform/work.h"
#include "storage/file_disposal_internal.h"
#include "storage/load_conf.h"

namespace kessvane::storage {

namespace {

void tell_changed(platform::Context& ctx, const QString& filepath) {
    ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                      QDir::toNativeSeparators(filepath) + u'\n' + source_changed_text());
}

// The contents are still there under the other names; the user chose an overwrite and should
// know that it did not happen.
void tell_name_only(platform::Context& ctx, const QString& path) {
    ctx.prompts.warning(
        ctx.owner, QStringLiteral("警告"),
        QDir::toNativeSeparators(path) + QStringLiteral("\nには別の名前（ハードリンク）があるため、"
                                                        "上書きせずにこの名前だけを削除しました。"
                                                        "内容は別の名前から読めます。"));
}

// The removal, and its box when it did not do what the mode said.
DisposalOutcome dispose(platform::Context& ctx, const QString& filepath, const QString& path,
                        const platform::FileIdentity& encrypted) {
    switch (_do_delete(path, encrypted, ctx.runner)) {
        case platform::Removal::Changed:
            tell_changed(ctx, filepath);
            return DisposalOutcome::SourceChanged;
        case platform::Removal::NameOnly:
            tell_name_only(ctx, path);
            break;
        case platform::Removal::Removed:
        case platform::Removal::Gone:
            break;
    }
    return DisposalOutcome::Removed;
}

}  // namespace

QString source_changed_text() {
    return QStringLiteral(
        "暗号化した後に変更されたか別のファイルに置き換えられたため、削除しませんでした。"
        "暗号化したファイルはそのまま残っています。");
}

platform::Removal _do_delete(const QString& path, const platform::FileIdentity& encrypted,
                             platform::Runner* runner) {
    // Both settings are read now, as the user may have changed them while the question was open.
    const std::optional<long long> passes =
        is_secure_delete_enabled() ? std::optional(secure_delete_passes()) : std::nullopt;
    platform::Removal removal = platform::Removal::Gone;
    platform::run_work(runner, [&](const platform::Work& work) {
        removal = platform::remove_checked(path, encrypted, passes, work);
    });
    return removal;
}

bool may_dispose(const QString& mode) {
    return mode == u"auto" || mode == u"ask";
}

DisposalOutcome delete_file(platform::Context& ctx, const QString& filepath, const QString& mode,
                            const platform::FileIdentity& encrypted) {
    if (!may_dispose(mode)) return DisposalOutcome::Kept;
    const QString path = platform::resolved_path(filepath);
    if (mode == u"auto") return dispose(ctx, filepath, path, encrypted);
    // Asking about a file that is no longer the one encrypted would name the wrong file.
    if (platform::check_for_removal(path, encrypted) == platform::RemovalCheck::Changed) {
        tell_changed(ctx, filepath);
        return DisposalOutcome::SourceChanged;
    }
    // Yes destroys the original: a reflexive Enter must keep it. The question names the file
    // that goes, where a link led to it.
    if (!ctx.prompts.ask_yes_no(
            ctx.owner, QStringLiteral("削除確認"),
            QStringLiteral("%1\nを削除しますか？").arg(QDir::toNativeSeparators(path)),
            platform::DefaultAnswer::No)) {
        ctx.prompts.info(ctx.owner, QStringLiteral("キャンセル"),
                         QStringLiteral("削除を中止しました。"));
        return DisposalOutcome::Kept;
    }
    const DisposalOutcome disposal = dispose(ctx, filepath, path, encrypted);
    if (disposal == DisposalOutcome::Removed)
        ctx.prompts.info(ctx.owner, QStringLiteral("完了"), QStringLiteral("削除しました。"));
    return disposal;
}

}  // namespace kessvane::storage
