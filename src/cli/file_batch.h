#pragma once

#include <QString>
#include <QStringList>

#include "app/batch_run.h"

namespace kessvane::cli {

// The summary that ends a run over folders (--recursive) on standard output: how many files
// were processed, what was skipped and what failed, with the reasons, so that nothing goes by
// unnoticed in a long run. Returns the command's exit status: `status` (the files' statuses,
// combined_status) combined with 1 when a folder could not be listed.
int finish_recursive(const app::BatchRun& batch, int status);

// True when every named path is a file or a folder; each one that is not gets an error line.
// Commands over folders check this before asking for any password.
bool all_paths_exist(const QStringList& paths);

}  // namespace kessvane::cli
