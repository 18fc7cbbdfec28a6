#pragma once

namespace kessvane::cli {

class CliSession;

// When settings.db asks for the login, the master password must be given before a command
// touches any file: typed on the terminal (three attempts) or, with `from_stdin`, the first
// line of standard input (one attempt). With `from_stdin` that line is taken even when the
// login is off, and checked when a master password is registered. EXIT_OK to go on,
// EXIT_FAILED otherwise.
int run_login_gate(CliSession& session, bool from_stdin);

}  // namespace kessvane::cli
