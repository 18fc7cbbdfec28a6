#pragma once

#include <QString>

#include "platform/batch_run.h"
#include "platform/context.h"

namespace kessvane::shell {

// The text of the one box that ends a run over several dropped files: how many succeeded and
// failed, then a line for each file, what its command did or why it did not (a file passed
// over and one a stopped run did not reach count as failed).
QString drop_summary_text(const platform::BatchSummary& summary);

// That box: information when every file was done, a warning otherwise.
void show_drop_summary(platform::Context& ctx, const platform::BatchSummary& summary);

}  // namespace kessvane::shell
