#pragma once

#include <QString>

class QCommandLineParser;

namespace kessvane::cli {

class CliSession;

// Exit statuses of every command, for scripts to tell apart what went wrong. main.cpp's
// overview lists them for --help; a stop by a signal ends with 128 + its number.
enum ExitStatus : int {
    EXIT_OK = 0,            // every file succeeded
    EXIT_FAILED = 1,        // an operation failed otherwise (a file not written, a chain not
                            // intact, a login refused), or files failed for different reasons
    EXIT_USAGE = 2,         // a usage error, or a file that is no container of the kind asked
    EXIT_WRONG_KEY = 3,     // a wrong password, or a .rqel sealed for another key
    EXIT_DAMAGED = 4,       // the container is damaged or cut short, whether or not a key was
                            // tried first (chain, check and decrypt alike), or a .sig holds no
                            // signature
    EXIT_KEY_UNUSABLE = 5,  // the own key cannot be loaded, or the recipient's key is unfit
    EXIT_NOT_VERIFIED = 6,  // no key accepts the signature (unknown signer, or changed)
};

// The status of a run so far after one more file ended with `next`: one kind of failure keeps
// its own status, different kinds make EXIT_FAILED.
inline int combined_status(int so_far, int next) {
    if (so_far == EXIT_OK || so_far == next) return next;
    if (next == EXIT_OK) return so_far;
    return EXIT_FAILED;
}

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
