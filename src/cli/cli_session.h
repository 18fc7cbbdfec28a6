#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

#include "auth/password_sources.h"
#include "cli/terminal_prompts.h"
#include "container/container_reader.h"
#include "keys/chain_keys.h"
#include "platform/context.h"

namespace kessvane::cli {

// What a running command gets: its parsed options, the terminal prompts, the context for
// the operations, and the way to read passwords.
class CliSession {
public:
    CliSession(QCommandLineParser& options, TerminalPrompts& prompts,
               platform::CredentialStore& store)
        : options(options), prompts(prompts), ctx{prompts, store} {}

    QStringList arguments() const { return options.positionalArguments(); }

    // The file password: the next line of standard input when `from_stdin`, otherwise typed
    // on the terminal without echo (twice when `confirm`). Nothing after a message on the
    // error stream; `status` then says how the command should end.
    std::optional<QString> read_password(bool from_stdin, bool confirm, int& status);

    // One password from `kind` (an IC card, a security key), in its two phases: its start text,
    // the wait until it is there (a signal stops it), then what it asks (a PIN) asked on the
    // terminal or, with `pin_from_stdin`, read from standard input, and what it says on the
    // error stream. Needs a terminal unless the PIN comes from standard input; nothing after an
    // error line, `status` then says how the command should end.
    std::optional<auth::SourcePassword> password_from_source(const auth::PasswordSourceKind& kind,
                                                             bool pin_from_stdin, int& status);

    // The master password, from standard input or typed on the terminal.
    std::optional<QString> read_master_password(bool from_stdin, const QString& prompt);

    QCommandLineParser& options;
    TerminalPrompts& prompts;
    platform::Context ctx;
    // Who vouches for the chain blocks this run appends (the private key loaded at the first
    // operation that appends one).
    keys::ChainKeyring keyring;
};

// A line on the error stream, prefixed with the program's name; the text's line breaks
// become blanks (platform::one_line). Pass names and texts as they are: the line is escaped
// on its way out (platform/diagnostics.h).
void cli_error(const QString& text);

// The exit status of a password-mode container that could not be read for `fault`: the same
// in every command for the same file.
int status_of_fault(container::ReadFault fault);

// "path: reason" for a failure over the file at `path`, or the reason alone when it names
// that file already (a file that could not be read or written, a key file that holds no
// public key): each line names its file once.
QString about_file(const QString& path, const QString& reason);

// The exit status of a failure: EXIT_KEY_UNUSABLE for a key that could not be used (the own
// one, or a recipient's), EXIT_FAILED for anything else. Alike for every command that uses keys.
int status_of_key_failure(const std::exception& e);

// True when every path names a readable file; each one that does not gets an error line.
// Commands check this before asking for any password.
bool all_files_readable(const QStringList& paths);

}  // namespace kessvane::cli
