/*
 * Keeps one process-wide list of commands sorted by name: each CliRegistration adds its command,
 * and a lookup returns a pointer into the list, good only until the next registration.
 */
#include "cli_command.h"

#include <algorithm>

namespace kessvane {

namespace {

// Filled by the registrations of the command files during static initialisation.
std::vector<CliCommand>& registry() {
    // Built on first use, so registrations in different source files may run in any order.
    static std::vector<CliCommand> commands;
    return commands;
}

}  // namespace

CliRegistration::CliRegistration(CliCommand command) {
    auto& commands = registry();
    commands.push_back(std::move(command));
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
}

const std::vector<CliCommand>& cli_commands() {
    return registry();
}

const CliCommand* find_cli_command(const QString& name) {
    for (const auto& c : registry()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace kessvane
