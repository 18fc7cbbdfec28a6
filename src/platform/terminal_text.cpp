#include "platform/terminal_text.h"

#include <QChar>
#include <QStringView>

namespace kessvane::platform {

namespace {

// Calls `visit(c, units)` for each code point of `text` and the UTF-16 units it takes; a lone
// surrogate is a code point of its own.
template <typename Visit>
void for_each_code_point(QStringView text, Visit visit) {
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            visit(QChar::surrogateToUcs4(c, text[i + 1].unicode()), text.mid(i, 2));
            i += 2;
        } else {
            visit(char32_t{c}, text.mid(i, 1));
            ++i;
        }
    }
}

QString hex(char32_t c, int width) {
    return QString::number(static_cast<uint>(c), 16).rightJustified(width, u'0');
}

QString terminal_escape(char32_t c) {
    if (c <= 0xFF) return QStringLiteral("\\x") + hex(c, 2);
    if (c <= 0xFFFF) return QStringLiteral("\\u") + hex(c, 4);
    return QStringLiteral("\\u{") + hex(c, 1) + u'}';
}

// Whether a backslash followed by `next` would read as the start of an escape.
bool starts_escape(char32_t next) {
    return next == u'x' || next == u'u' || next == u'\\' || is_control_or_format(next);
}

}  // namespace

bool is_control_or_format(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c >= 0xD800 && c <= 0xDFFF) return true;
    switch (QChar::category(c)) {
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

QString printable_for_terminal(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool after_backslash = false;
    for_each_code_point(text, [&](char32_t c, QStringView units) {
        // The backslash just written is doubled when this could continue it into an escape.
        if (after_backslash && starts_escape(c)) out += u'\\';
        after_backslash = c == u'\\';
        if (is_control_or_format(c)) {
            out += terminal_escape(c);
        } else {
            out += units;
        }
    });
    return out;
}

QString printable_json(const QString& json) {
    QString out;
    out.reserve(json.size());
    for_each_code_point(json, [&](char32_t c, QStringView units) {
        if (!is_control_or_format(c) || c == u'\t' || c == u'\n' || c == u'\r') {
            out += units;
            return;
        }
        // One \u escape per UTF-16 unit: a surrogate pair beyond U+FFFF, as JSON writes it.
        for (const QChar unit : units) out += QStringLiteral("\\u") + hex(unit.unicode(), 4);
    });
    return out;
}

QString without_control_or_format(const QString& text) {
    QString out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c, QStringView units) {
        if (!is_control_or_format(c)) out += units;
    });
    return out;
}

}  // namespace kessvane::platform
