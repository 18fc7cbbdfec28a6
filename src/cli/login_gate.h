#pragma once

namespace kessvane::cli {

class CliSession;

// When settings.db asks for the login, the master password must be given before a command
// touches any file: typed on the terminal (three attempts) or, with `from_stdin`, the first
// line of standard input (one attempt). EXIT_OK to go on, EXIT_FAILED otherwise.
int run_login_gate(CliSession& session, bool from_stdin);

}  // namespace kessvane::cli
