#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace kessvane;
using namespace kessvane::cli;
using namespace std::literals;

namespace {

// Passing the size keeps a NUL inside the view as part of the string.
QString q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TEST(PrintableForTerminal, EscapesWhatWouldActOnTheTerminal) {
    // The NUL row is split in two literals because \x00e would be one hex escape.
    const struct {
        std::u16string_view in;
        std::u16string_view out;
    } cases[] = {
        {u"plain memo 日本語 café"sv, u"plain memo 日本語 café"sv},
        {u"C:\\dir\\file"sv, u"C:\\dir\\file"sv},
        {u"\x1b]0;title\x07red\x1b[31m"sv, u"\\x1b]0;title\\x07red\\x1b[31m"sv},
        {u"a\nb\rc\td\x00"
         u"e"sv,
         u"a\\x0ab\\x0dc\\x09d\\x00e"sv},
        {u"\x7f\x80\x9b\x9f\xa0"sv, u"\\x7f\\x80\\x9b\\x9f\xa0"sv},
        {u"line\u2028para\u2029"sv, u"line\\u2028para\\u2029"sv},
        {u"\u202a\u202b\u202c\u202d\u202e"sv, u"\\u202a\\u202b\\u202c\\u202d\\u202e"sv},
        {u"\u2066\u2067\u2068\u2069\u2065\u206a"sv, u"\\u2066\\u2067\\u2068\\u2069\u2065\u206a"sv},
        {u"txt.exe\u202eslx."sv, u"txt.exe\\u202eslx."sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(q(c.in).toStdString());
        EXPECT_EQ(printable_for_terminal(q(c.in)), q(c.out));
    }
}
