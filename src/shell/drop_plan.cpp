#include "shell/drop_plan.h"

#include "container/container_format.h"

namespace kessvane::shell {

namespace {

const QString SIGNATURE_SUFFIX = QStringLiteral(".sig");

}  // namespace

DropAction drop_action(const QString& path) {
    if (container::has_container_suffix(path)) return DropAction::Decrypt;
    if (path.endsWith(QStringLiteral(".rqel"), Qt::CaseInsensitive)) return DropAction::RsaDecrypt;
    // Exact case: the verification looks for the signature under "<file>.sig" and nothing else.
    if (path.endsWith(SIGNATURE_SUFFIX)) return DropAction::VerifySignature;
    return DropAction::Encrypt;
}

DropPlan plan_drop(const QList<QUrl>& urls) {
    DropPlan plan;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            plan.refused.push_back({url.toDisplayString(QUrl::RemovePassword),
                                    QStringLiteral("ローカルのファイルではありません")});
            continue;
        }
        platform::FolderWalk walk = platform::walk_paths({url.toLocalFile()});
        for (const platform::WalkedFile& file : walk.files) {
            const DropAction action = drop_action(file.path);
            const QString target = action == DropAction::VerifySignature
                                       ? file.path.chopped(SIGNATURE_SUFFIX.size())
                                       : file.path;
            plan.files.push_back({target, action, file});
        }
        for (auto* notes : {&walk.skipped, &walk.unreadable}) {
            plan.refused.insert(plan.refused.end(), notes->begin(), notes->end());
        }
    }
    return plan;
}

}  // namespace kessvane::shell
