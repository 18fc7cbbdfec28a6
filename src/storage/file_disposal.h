#pragma once

#include <QString>

#include "platform/checked_removal.h"
#include "platform/context.h"
#include "platform/file_identity.h"

namespace kessvane::storage {

// What becomes of a source file once its container is safely on disk (config.ini's mode,
// and the secure overwrite before a removal when that is on). Only the file the encryption
// read is ever removed: `encrypted` is that file as the encryption found it, and a file that
// is not that one any more, or has been changed since, is kept.

enum class DisposalOutcome {
    Kept,           // mode "none" or an unknown mode, or the user said no
    Removed,        // removed, or already gone
    SourceChanged,  // the file changed after it was encrypted: kept, and an error box said so
};

// Disposes of `filepath` as `mode` says ("none", "auto", "ask"); shows its own boxes.
// A failed removal propagates as Error.
DisposalOutcome delete_file(platform::Context& ctx, const QString& filepath, const QString& mode,
                            const platform::FileIdentity& encrypted);
// True for the modes in which delete_file may remove the file ("auto", "ask").
bool may_dispose(const QString& mode);

// Why a source was kept although the mode said it goes, for a box or a summary line.
QString source_changed_text();

}  // namespace kessvane::storage
