#pragma once

#include <stop_token>

#include "platform/work.h"

namespace kessvane::cli {

// Ctrl+C and SIGTERM ask the running operation to stop instead of killing the process
// halfway; the command then ends with 128 + the signal's number.
void install_cancel_signals();
// The signal that asked to stop (0: none), for the command's exit status.
int cancel_signal();
// The stop that Ctrl+C and SIGTERM ask for: every piece of work and every wait of a command (a
// security key's, a run over files) watches this one token.
std::stop_token cancel_requested();

// Runs an operation's work in place. On a terminal, and unless `quiet`, its progress is one
// line on the error stream (percentage, throughput, time left), redrawn and cleared at the end.
class TerminalRunner : public platform::Runner {
public:
    explicit TerminalRunner(bool quiet);
    void run(const std::function<void(const platform::Work&)>& job) override;

private:
    bool show_;
};

}  // namespace kessvane::cli
