/*
 * Turns the dropped URLs into a work list, choosing each file's action from the kind its name
 * gives and keeping whatever cannot be worked on with a reason. It only plans; no file is
 * encrypted, decrypted or checked here.
 */
#include "shell/drop_plan.h"

#include <QFileInfo>

#include "platform/file_kind.h"

namespace kessvane::shell {

namespace {

qsizetype signature_suffix_size() {
    return platform::kind_suffix(platform::FileKind::Signature).size();
}

}  // namespace

DropAction drop_action(const QString& path) {
    switch (platform::file_kind(path)) {
        case platform::FileKind::Vqel:
        case platform::FileKind::VqelWav:
            return DropAction::Decrypt;
        case platform::FileKind::Rqel:
            return DropAction::RsaDecrypt;
        case platform::FileKind::Signature:
            return DropAction::VerifySignature;
        case platform::FileKind::Plain:
            break;
    }
    return DropAction::Encrypt;
}

DropPlan plan_drop(const QList<QUrl>& urls) {
    DropPlan plan;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            // The text ends up in a list shown to the user, so a password inside the URL is left
            // out.
            plan.refused.push_back({url.toDisplayString(QUrl::RemovePassword),
                                    QStringLiteral("ローカルのファイルではありません")});
            continue;
        }
        // Counted before the walk, so an empty or unreadable folder counts too.
        if (QFileInfo(url.toLocalFile()).isDir()) ++plan.folders;
        platform::FolderWalk walk = platform::walk_paths({url.toLocalFile()});
        for (const platform::WalkedFile& file : walk.files) {
            const DropAction action = drop_action(file.path);
            // For "a.pdf.sig" the command gets "a.pdf", while the walked entry stored beside it
            // still describes the signature file.
            const QString target = action == DropAction::VerifySignature
                                       ? file.path.chopped(signature_suffix_size())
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
