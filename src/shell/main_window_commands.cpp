#include "shell/main_window_commands.h"

namespace kessvane {

MainWindowCommands default_main_window_commands() {
    return MainWindowCommands{};
}

}  // namespace kessvane
