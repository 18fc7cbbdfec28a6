#pragma once

#include <QString>

class QCommandLineParser;

namespace kessvane::cli {

class CliSession;

// Exit statuses of every command.
enum ExitStatus : int {
    EXIT_OK = 0,      // every file succeeded
    EXIT_FAILED = 1,  // an operation failed (or a chain is not intact, a login was refused)
    EXIT_USAGE = 2,   // a usage error or an unreadable container
};

// One sub-command of kessvane-cli. A command lives in a file of its own (cmd_*.cpp), which
// gives it out through a function named after it; main.cpp lists them all in one table.
struct CliCommand {
    QString name;
    QString usage;    // what follows "kessvane-cli <name> " in the usage line
    QString summary;  // one line for the command list and the help text
    void (*add_options)(QCommandLineParser& parser) = nullptr;
    int (*run)(CliSession& session) = nullptr;
    int min_arguments = 1;  // positional arguments the command needs at least
};

}  // namespace kessvane::cli
