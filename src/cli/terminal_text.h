#pragma once

#include <QString>

namespace kessvane::cli {

// Text from a file (a container's memo, user or operation) made safe to print on a terminal:
// control characters, line and paragraph separators and bidirectional overrides are shown
// as escapes ("\x1b", "\u202e") instead of acting on the terminal or hiding what follows.
// Everything else, backslashes included, prints as it is.
QString printable_for_terminal(const QString& text);

}  // namespace kessvane::cli
