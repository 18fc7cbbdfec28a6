#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <vector>

#include "platform/folder_walk.h"

namespace kessvane::shell {

// What the main window does with a dropped file: what the matching button does, by the kind
// the file's name says.
enum class DropAction {
    Encrypt,          // any other file: a container in the window's mode
    Decrypt,          // ".vqel", ".vqelwav" (any letter case): password-mode decryption
    RsaDecrypt,       // ".rqel" (any letter case): decryption with the own private key
    VerifySignature,  // "<file>.sig" (any letter case): the signature of <file> is checked
};

struct DroppedFile {
    QString path;  // the file the command works on (for a signature: the file it signs)
    DropAction action;
    platform::WalkedFile found;  // the file the drop found (for a signature: the signature)
};

// A drop sorted out: the files to work on in the order they came (a folder stands for every
// file below it, symbolic links inside it not followed), and each dropped item that is no file
// to work on, with the reason: a URL that names no local file, a path that has gone, a folder
// that cannot be listed, a link or a special file.
struct DropPlan {
    std::vector<DroppedFile> files;
    std::vector<platform::WalkNote> refused;
    int folders = 0;  // dropped folders among the items
};

DropPlan plan_drop(const QList<QUrl>& urls);

DropAction drop_action(const QString& path);

}  // namespace kessvane::shell
