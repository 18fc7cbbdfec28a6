// Disposal of a source file after its container has been written: delete_file and the
// secure overwrite that may precede the removal.

#include "storage/file_disposal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/secure_overwrite.h"
#include "platform/work.h"
#include "storage/load_conf.h"

namespace kessvane::storage {

namespace {

// Absolute, with symbolic links followed even when the file itself is gone. Qt's own file
// API throughout: a path never passes through a conversion in the current locale, which
// would fail on Japanese names under "C".
QString resolved_path(const QString& filepath) {
    const QFileInfo info(filepath);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return info.absoluteFilePath();
    return QDir(folder).filePath(info.fileName());
}

}  // namespace

void _do_delete(const QString& path, platform::Runner* runner) {
    if (!QFileInfo::exists(path)) return;
    if (is_secure_delete_enabled()) {
        const long long passes = secure_delete_passes();
        platform::run_work(runner, [&](const platform::Work& work) {
            platform::secure_overwrite(path, passes, work);
        });
    }
    platform::make_owner_writable(path);
    QFile file(path);
    // A file that vanished meanwhile counts as removed.
    if (!file.remove() && QFileInfo::exists(path)) {
        throw platform::Error(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

bool may_dispose(const QString& mode) {
    return mode == u"auto" || mode == u"ask";
}

void delete_file(platform::Context& ctx, const QString& filepath, const QString& mode) {
    const QString path = resolved_path(filepath);
    if (mode == u"auto") {
        _do_delete(path, ctx.runner);
    } else if (mode == u"ask") {
        // Yes destroys the original: a reflexive Enter must keep it.
        if (ctx.prompts.ask_yes_no(
                ctx.owner, QStringLiteral("削除確認"),
                QStringLiteral("%1\nを削除しますか？").arg(QDir::toNativeSeparators(filepath)),
                platform::DefaultAnswer::No)) {
            _do_delete(path, ctx.runner);
            ctx.prompts.info(ctx.owner, QStringLiteral("完了"), QStringLiteral("削除しました。"));
        } else {
            ctx.prompts.info(ctx.owner, QStringLiteral("キャンセル"),
                             QStringLiteral("削除を中止しました。"));
        }
    }
}

}  // namespace kessvane::storage
