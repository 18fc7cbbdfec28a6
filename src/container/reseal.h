#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kessvane::platform {
class Work;
}

namespace kessvane::container {

// Seals password containers again under the current password of a source whose password has
// changed (a security key removed): a container sealed with an earlier password still opens
// with whatever opened that password, so it is opened with the earlier one and sealed anew with
// the current one, through the ordinary engine.
//
// Each container is worked on in a private folder beside it (owner-only): a copy is decrypted
// there, the plaintext sealed again (its history carried over when its seal allows), the new
// container read back and authenticated with the current password, and only then put in the
// place of the old one in one rename. The plaintext is overwritten and removed with the private
// folder. Anything that fails leaves the container as it was.

enum class ResealOutcome {
    Resealed,       // sealed anew with the current password
    AlreadyCurrent, // already sealed with it: left alone
    NotOpened,      // neither the current nor an earlier password opens it: left alone
    Failed,         // damaged, unreadable, or a step failed: left as it was (`reason`)
};

struct ResealedFile {
    QString path;
    ResealOutcome outcome = ResealOutcome::Failed;
    QString reason;  // Failed
};

// The password containers named by `paths`: files as named, folders walked with everything
// below them (links not followed). Paths that are no container are left out.
QStringList containers_to_reseal(const QStringList& paths);

// One container, as described above. Only CancelledError propagates (the container as it was).
ResealedFile reseal_container(const QString& path, const QByteArray& current,
                              const std::vector<QByteArray>& earlier, const platform::Work& work);

// How many were sealed anew, left as they were, or failed, with the failures one a line.
QString reseal_summary_text(const std::vector<ResealedFile>& files);

}  // namespace kessvane::container
