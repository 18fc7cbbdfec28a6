#pragma once

#include <functional>

#include "platform/context.h"
#include "shell/command_dispatch.h"
#include "shell/drop_plan.h"

namespace kessvane::shell {

class WorkProgressPanel;

// Works through the files of a drop one after the other, each as its button would with the
// file already chosen, and ends in one box that says how each went (show_drop_summary),
// however the run ends. The bar of `progress` follows the whole run. `closing` is asked before
// each file: a window closed between two files stops the run as the cancel button does.
// CancelledError goes on to the caller once the box is shown.
void run_drop_batch(platform::Context& ctx, CommandDispatch& dispatch, const DropPlan& plan,
                    WorkProgressPanel& progress, const std::function<bool()>& closing);

}  // namespace kessvane::shell
