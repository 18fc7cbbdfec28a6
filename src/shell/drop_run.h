#pragma once

#include <functional>

#include "app/run_settings.h"
#include "platform/context.h"
#include "platform/prompts.h"
#include "shell/drop_plan.h"
#include "shell/main_window_commands.h"

namespace kessvane::keys {
class ChainKeyring;
}

namespace kessvane::shell {

class WorkProgressPanel;

// A drop of several files (or of a folder) on the main window, from its question to the one box
// that ends it. What it works with is read once, when it is made: the fields, the mode and the
// delete mode as they are then; a change of any of them while it runs applies to the next drop.
class DropRun {
public:
    // `commands` and `keyring` (the chain keys of the window's session) outlive it.
    DropRun(const MainWindowCommands& commands, const CommandFields& fields,
            keys::ChainKeyring& keyring);

    // True when the drop may start: a password-mode container needs the typed password, and
    // without it the user is told so in a box.
    bool password_ready(platform::Context& ctx, const DropPlan& plan) const;

    // The question asked before the drop's files are worked on: what will be done to how many
    // files, with No on Enter when more than one kind of work is in it or originals go unasked.
    struct Question {
        platform::BoxText box;
        platform::DefaultAnswer default_answer = platform::DefaultAnswer::Yes;
    };
    Question question(const DropPlan& plan) const;

    // Works through the files of the drop in one run (app::FileRun), each as its button would
    // with the file already chosen, and ends in one box that says how each went
    // (show_drop_summary), however the run ends. The bar of `progress` follows the whole run.
    // `closing` is asked before each file: a window closed between two files stops the run as
    // the cancel button does. CancelledError goes on to the caller once the box is shown.
    void run(platform::Context& ctx, const DropPlan& plan, WorkProgressPanel& progress,
             const std::function<bool()>& closing);

private:
    const MainWindowCommands& commands_;
    keys::ChainKeyring& keyring_;
    app::RunSettings settings_;
};

}  // namespace kessvane::shell
