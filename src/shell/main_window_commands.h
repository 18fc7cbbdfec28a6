#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/context.h"

namespace kessvane::shell {

// The operations behind the main window's buttons that live in other modules. An empty
// member leaves its button unconnected; while `rsa_encrypt` or `rsa_decrypt` is empty the
// matching dispatcher stays in password mode. Those given a file work on it (a dropped file)
// instead of asking for one in their file dialog.
struct MainWindowCommands {
    using ChosenFile = std::optional<QString>;
    // RSA-mode container: the output path, or nothing when cancelled or already reported.
    std::function<std::optional<QString>(platform::Context&, const ChosenFile&)> rsa_encrypt;
    std::function<std::optional<QString>(platform::Context&, const ChosenFile&)> rsa_decrypt;
    // Detached signatures of a file the user picks; they report in their own boxes.
    std::function<void(platform::Context&)> sign_file;
    std::function<void(platform::Context&, const ChosenFile&)> verify_signature;
    // Opens the settings window and returns at once.
    std::function<void(platform::Context&)> open_settings;
};

// The commands the Kessvane executable uses.
MainWindowCommands default_main_window_commands();

}  // namespace kessvane::shell
