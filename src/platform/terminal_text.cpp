#include "platform/terminal_text.h"

#include <QChar>
#include <QStringView>

namespace kessvane::platform {

namespace {

// The code point at `i`, and how many UTF-16 units it takes; a lone surrogate is itself.
char32_t code_point_at(QStringView text, qsizetype i, qsizetype& units) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    }
    units = 1;
    return c;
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
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const char32_t c = code_point_at(text, i, units);
        if (is_control_or_format(c)) {
            out += terminal_escape(c);
            continue;
        }
        out += QStringView(text).mid(i, units);
        if (c == u'\\' && i + 1 < text.size()) {
            qsizetype next_units = 0;
            if (starts_escape(code_point_at(text, i + 1, next_units))) out += u'\\';
        }
    }
    return out;
}

QString printable_json(const QString& json) {
    QString out;
    out.reserve(json.size());
    qsizetype units = 0;
    for (qsizetype i = 0; i < json.size(); i += units) {
        const char32_t c = code_point_at(json, i, units);
        if (!is_control_or_format(c) || c == u'\t' || c == u'\n' || c == u'\r') {
            out += QStringView(json).mid(i, units);
            continue;
        }
        // One \u escape per UTF-16 unit: a surrogate pair beyond U+FFFF, as JSON writes it.
        for (qsizetype k = i; k < i + units; ++k) {
            out += QStringLiteral("\\u") + hex(json[k].unicode(), 4);
        }
    }
    return out;
}

QString without_control_or_format(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units) {
        if (!is_control_or_format(code_point_at(text, i, units))) {
            out += QStringView(text).mid(i, units);
        }
    }
    return out;
}

}  // namespace kessvane::platform
