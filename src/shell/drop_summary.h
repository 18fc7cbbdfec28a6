#pragma once

#include <QString>

#include "app/batch_run.h"
#include "platform/context.h"
#include "platform/prompts.h"

namespace kessvane::shell {

// The text of the one box that ends a run over several dropped files: how many succeeded and
// failed, then a line for each file, what its command did or why it did not (a file passed
// over and one a stopped run did not reach count as failed).
QString drop_summary_text(const app::BatchSummary& summary);

// The same as a list of results: the counts, then a line per file, failures first.
platform::ResultList drop_results(const app::BatchSummary& summary);

// Those results, shown in the owner's window (as text where only text can be shown).
void show_drop_summary(platform::Context& ctx, const app::BatchSummary& summary);

}  // namespace kessvane::shell
