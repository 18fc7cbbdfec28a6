#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "platform/checked_removal.h"
#include "platform/context.h"
#include "platform/file_identity.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::storage {

// What becomes of a source file once its container is safely on disk (config.ini's mode,
// and the secure overwrite before a removal when that is on). Only the file the encryption
// read is ever removed: `encrypted` is that file as the encryption found it, and a file that
// is not that one any more, or has been changed since, is kept.

enum class DisposalOutcome {
    Kept,           // mode "none" or an unknown mode, or the user said no
    Removed,        // removed
    SourceChanged,  // the file changed after it was encrypted: kept, and an error box said so
    Vanished,       // the file had gone before its disposal: nothing was overwritten or removed
};

// What became of a source, told by value: the disposal itself shows no box.
struct SourceDisposal {
    enum class Kind {
        NotAsked,       // mode "none" or an unknown mode: the file stays, nothing was asked
        Declined,       // mode "ask" and the user said no
        Removed,        // removed
        Vanished,       // nothing was at the name any more (moved away by someone): nothing was
                        // overwritten or removed, and a warning says so
        NameOnly,       // only this name went: the file has other names (hard links), and its
                        // contents, not overwritten, are still read through them
        SourceChanged,  // the file changed after it was encrypted: kept
        Failed,         // the removal failed (`error`)
    };
    Kind kind = Kind::NotAsked;
    bool asked = false;        // mode "ask": the user answered yes (Removed, NameOnly)
    QString path;              // the file the name led to, which the removal went to
    std::exception_ptr error;  // Failed: what the removal threw

    DisposalOutcome outcome() const;
};

// The pieces of work a disposal under the current settings will run after an encryption of
// `source_bytes`: the read-back of the container and the overwrite of the source.
std::vector<platform::Stage> disposal_stages(qint64 source_bytes);

// What a stop during the overwrite of `path` leaves: the file, perhaps partly overwritten.
QString overwrite_cancelled_text(const QString& path);

// Disposes of `filepath` as `mode` says ("none", "auto", "ask"): in mode "ask" the user is
// asked first, nothing else is shown. CancelledError propagates; any other failure of the
// removal is Failed. With Links::NoFollow (a file found in a folder) the name itself is removed,
// never what a link put at it since leads to; with Follow a link the user named is followed once.
SourceDisposal dispose_of_source(platform::Context& ctx, const QString& filepath,
                                 const QString& mode, const platform::FileIdentity& encrypted,
                                 platform::Links links = platform::Links::Follow);

// The boxes of a disposal, after it: what was done or why not, for `filepath` as it was given.
// Failed rethrows its error.
DisposalOutcome report_disposal(platform::Context& ctx, const QString& filepath,
                                const SourceDisposal& disposal);

// What a disposal tells the user (SourceChanged: the error; NameOnly: its warning; and the news
// of an answer to the question). Failed has none: its error is what the user is told.
platform::Report disposal_report(const QString& filepath, const SourceDisposal& disposal);

// The box of a declined deletion, and what a summary of many files says of it instead: there
// the user cancelled nothing, only kept the file.
platform::BoxText declined_box();
QString declined_summary_text();

// Where delete mode `mode` removes originals without asking ("auto"): what a question before
// `count` encryptions says will become of their originals, and what a summary says of one
// removed, each with whether the removal overwrites first. Nothing in any other mode.
std::optional<QString> auto_removal_notice(int count, const QString& mode);
QString removed_summary_text();

// dispose_of_source, then report_disposal.
DisposalOutcome delete_file(platform::Context& ctx, const QString& filepath, const QString& mode,
                            const platform::FileIdentity& encrypted);
// True for the modes in which delete_file may remove the file ("auto", "ask").
bool may_dispose(const QString& mode);

// Why a source was kept although the mode said it goes, for a box or a summary line.
QString source_changed_text();

// What a disposal that found nothing at the source's name tells.
QString source_vanished_text(const QString& filepath);

}  // namespace kessvane::storage
