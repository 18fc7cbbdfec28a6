/*
 * Copies text one UTF-16 unit at a time and replaces the units that could steer a terminal or
 * reorder its line with visible hex escapes. Surrogates are not among them, so pairs stay whole.
 */
#include "cli/terminal_text.h"

namespace kessvane::cli {

namespace {

bool needs_escape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F)  // C0, DEL, C1
           || c == 0x2028 || c == 0x2029         // line and paragraph separators
           || (c >= 0x202A && c <= 0x202E)       // bidi embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);      // bidi isolates
}

}  // namespace

QString printable_for_terminal(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!needs_escape(c)) {
            out += ch;
        } else if (c <= 0xFF) {
            // Padded to two digits: a line feed, 0x0A, becomes "\x0a".
            out += QStringLiteral("\\x%1").arg(int{c}, 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(int{c}, 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

}  // namespace kessvane::cli
