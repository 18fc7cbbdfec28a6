/*
 * Checks three treatments of control and format characters: escaping for a terminal, escaping
 * inside JSON, and plain removal. The two escaping tests also turn the result back into the input,
 * through unescape() or Qt's JSON parser, so an escape that loses or merges text fails even when
 * the output looks harmless. They scan that output by code point, not by UTF-16 unit, because a
 * tag character beyond the BMP shows up only when its two surrogates are joined.
 */
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string_view>

using namespace kessvane;
using namespace kessvane::platform;
using namespace std::literals;

namespace {

// The length is passed along because one case holds an embedded NUL, which would otherwise end the
// text there.
QString q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Reads an escaped text back by the rule the header states; the escapes must lose nothing.
QString unescape(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to introduce and stands for itself.
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const QChar next = s[i + 1];
        if (next == u'\\') {
            out += u'\\';
            ++i;
        } else if (next == u'x') {
            // Takes two hex digits: \x1b gives the unit 0x1b, then i moves on by 3 and the loop's
            // own step passes the fourth character.
            out += QChar(s.mid(i + 2, 2).toUShort(nullptr, 16));
            i += 3;
        } else if (next == u'u' && i + 2 < s.size() && s[i + 2] == u'{') {
            const qsizetype close = s.indexOf(u'}', i);
            const char32_t c = s.mid(i + 3, close - i - 3).toUInt(nullptr, 16);
            out += QString::fromUcs4(&c, 1);
            i = close;
        } else if (next == u'u') {
            out += QChar(s.mid(i + 2, 4).toUShort(nullptr, 16));
            i += 5;
        } else {
            // The character after the backslash is left for the next round, so C:\dir reads back
            // unchanged.
            out += u'\\';
        }
    }
    return out;
}

}  // namespace

TEST(PrintableForTerminal, EscapesWhatWouldActOnTheTerminalOrHideText) {
    const struct {
        std::u16string_view in;
        std::u16string_view out;
    } cases[] = {
        {u"plain memo 日本語 café\u00a0\u3000"sv, u"plain memo 日本語 café\u00a0\u3000"sv},
        {u"\x1b]0;title\x07red\x1b[31m"sv, u"\\x1b]0;title\\x07red\\x1b[31m"sv},
        {u"a\nb\rc\td\x00"
         u"e"sv,
         u"a\\x0ab\\x0dc\\x09d\\x00e"sv},
        {u"\x7f\x80\x85\x9b\x9f\xa0\xad"sv, u"\\x7f\\x80\\x85\\x9b\\x9f\xa0\\xad"sv},
        {u"line\u2028para\u2029"sv, u"line\\u2028para\\u2029"sv},
        // Every format character: zero-width, marks, embeddings, overrides, isolates, BOM.
        {u"\u200b\u200c\u200d\u200e\u200f"sv, u"\\u200b\\u200c\\u200d\\u200e\\u200f"sv},
        {u"\u202a\u202b\u202c\u202d\u202e"sv, u"\\u202a\\u202b\\u202c\\u202d\\u202e"sv},
        {u"\u2060\u2066\u2067\u2068\u2069\ufeff"sv,
         u"\\u2060\\u2066\\u2067\\u2068\\u2069\\ufeff"sv},
        {u"\u061c\u180e\ufff9"sv, u"\\u061c\\u180e\\ufff9"sv},
        {u"txt.exe\u202eslx."sv, u"txt.exe\\u202eslx."sv},
        // Beyond the BMP: invisible tags are escaped, an emoji is not; a lone surrogate is.
        {u"a\U000E0041\U000E007F😀"sv, u"a\\u{e0041}\\u{e007f}😀"sv},
        {u"x\xdc80y\xd800"sv, u"x\\udc80y\\ud800"sv},
        // A backslash stays single unless what follows could be read as an escape.
        {u"C:\\dir\\file"sv, u"C:\\dir\\file"sv},
        {u"C:\\Users\\xavier\\umi"sv, u"C:\\Users\\\\xavier\\\\umi"sv},
        {u"\\\\server\\share"sv, u"\\\\\\server\\share"sv},
        {u"a\\\x1b"sv, u"a\\\\\\x1b"sv},
        {u"\\x1b is four characters\\"sv, u"\\\\x1b is four characters\\"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(q(c.in).toStdString());
        const QString shown = printable_for_terminal(q(c.in));
        EXPECT_EQ(shown, q(c.out));
        EXPECT_EQ(unescape(shown), q(c.in)) << "the escaped text reads back as it was";
        for (const char32_t c : shown.toUcs4()) {
            EXPECT_FALSE(is_control_or_format(c)) << static_cast<unsigned>(c);
        }
    }
}

TEST(PrintableJson, EscapesInsideStringsAndStaysTheSameValue) {
    const QString name = q(u"a\x1b[2J\x07\r\n\x7f\x9b\u200f\u202e\ufeff\U000E0041z\\\"日本"sv);
    const QString json = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("path"), name}}).toJson(QJsonDocument::Indented));
    const QString shown = printable_json(json);
    for (const char32_t c : shown.toUcs4()) {
        // Indented JSON puts line feeds between its tokens, the one control character that may
        // remain.
        if (c != u'\n') {
            EXPECT_FALSE(is_control_or_format(c)) << static_cast<unsigned>(c);
        }
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("\\u007f\\u009b\\u200f\\u202e\\ufeff\\udb40\\udc41")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("日本")));
    QJsonParseError error{};
    const QJsonDocument back = QJsonDocument::fromJson(shown.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << shown.toStdString();
    EXPECT_EQ(back.object().value(QStringLiteral("path")).toString(), name);
    // The layout between the tokens is left alone.
    EXPECT_EQ(shown.count(u'\n'), json.count(u'\n'));
}

// Removal takes single characters, not whole terminal sequences: without its ESC, the colour code
// after bob stays as the plain text [31m. Backslashes pass through undoubled, since nothing is
// escaped here.
TEST(WithoutControlOrFormat, KeepsOnlyWhatShowsAsItself) {
    const struct {
        std::u16string_view in;
        std::u16string_view out;
    } cases[] = {
        {u"alice 日本 😀"sv, u"alice 日本 😀"sv},
        {u"bob\x1b[31m\x07\r\n\t"sv, u"bob[31m"sv},
        {u"\u202eevil\u200f\u2066x\u2069\ufeff\U000E0041"sv, u"evilx"sv},
        {u"\x9b\x85\xad\x7f"sv, u""sv},
        {u"\\back\\slash"sv, u"\\back\\slash"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(q(c.in).toStdString());
        EXPECT_EQ(without_control_or_format(q(c.in)), q(c.out));
    }
}
