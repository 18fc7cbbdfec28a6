#pragma once

#include <QByteArray>
#include <QString>

#include "container/blockchain.h"
#include "container/chain_sealer.h"

namespace kessvane::platform {
class InputFile;
class Work;
}

namespace kessvane::container {

// Why a container found where an encryption writes did not hand on its history.
enum class NotTaken {
    Nothing,     // it did, or there was none
    Unreadable,  // no container can be read there (no regular file, no container, damaged)
    Unverified,  // a container with a history that does not verify as it stands
};

// The history an encryption carries over from the container already standing at `path`.
struct TakenOverHistory {
    Blockchain chain;  // empty: the new container starts a history of its own
    NotTaken because = NotTaken::Nothing;
    QString not_taken;  // why, in words; empty for Nothing
};

// A container's history is carried over only when its last seal is verified as it stands on
// disk: signed by the own or a trusted key (through `verifier`), or tagged under `password`
// over the container's own salt. Anything else (a chain of another ciphertext, a broken or
// unverified seal, a chain from before seals, a file that does not read) would put the
// owner's seal on top of a story someone else may have written: the new container starts its
// own history under a new identity instead. Cancelling through `work` propagates. With
// `beside`, the container is opened in the folder that file was opened in, following no link.
TakenOverHistory history_to_take_over(const QString& path, const QByteArray& password,
                                      const ChainVerifier* verifier, const platform::Work& work,
                                      const platform::InputFile* beside = nullptr);

}  // namespace kessvane::container
