#pragma once

#include <QString>

namespace kessvane::platform {

// Text that comes from outside (file and folder names, key labels, a container's memo, user
// and operation, failure texts that quote them) must not act on the terminal it is printed on
// nor hide what follows it. These are the characters that could:
//   - C0 controls, DEL and C1 controls (ESC and CSI start escape sequences, CR rewrites a line,
//     BEL rings);
//   - format characters, the Unicode category Cf (zero-width spaces and joiners, the
//     bidirectional marks, embeddings, overrides and isolates that reorder what follows, the
//     byte-order mark, the invisible tags);
//   - the line and paragraph separators, which break a line like a control;
//   - a lone surrogate (a broken UTF-16 code unit, which no terminal shows as itself).
bool is_control_or_format(char32_t c);

// `text` with every character above written as an escape: "\x1b" up to U+00FF, "\u200f" in
// the Basic Multilingual Plane, "\u{e0041}" beyond it, and a lone surrogate as "\udc80".
// A backslash prints as it is, so that a Windows path reads as usual, except where what
// follows it could be taken for part of an escape (an "x", a "u", another backslash, or an
// escaped character): there it is doubled. Read back, "\\" is one backslash, "\x" and "\u"
// start an escape, and any other backslash stands for itself, so no two texts print alike.
// A piece escaped on its own stays unambiguous where a blank or a colon follows it; otherwise
// escape the whole line, since a piece that ends in a backslash reads right only together
// with what follows it.
QString printable_for_terminal(const QString& text);

// A JSON text with every character above that stands inside its strings written as a JSON
// escape (\u200f; a surrogate pair beyond U+FFFF): the same JSON value, nothing left that acts
// on a terminal. Tab, line feed and carriage return stay where they are: a JSON writer escapes
// them inside strings, so raw ones are only the layout between the tokens.
QString printable_json(const QString& json);

// `text` without any of the characters above, for a name that is kept and shown later (a
// trusted key's label).
QString without_control_or_format(const QString& text);

}  // namespace kessvane::platform
