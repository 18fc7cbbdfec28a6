/*
 * Converts audit timestamps to text and back, keeping the wall-clock reading and its offset apart.
 * Parsing reads the fixed columns first, then the fraction, and hands the position it reached to
 * the offset parser, which must use up the rest of the text. Malformed input ends in one
 * InvalidDataError that quotes the whole text.
 */
#include "container/timestamp.h"

#include <cstdlib>

#include "platform/errors.h"

namespace kessvane::container {

namespace {

using namespace std::chrono;

[[noreturn]] void bad_timestamp(const QString& text) {
    throw platform::InvalidDataError(QStringLiteral("不正なタイムスタンプです: %1").arg(text));
}

// Reads exactly `count` ASCII digits at `pos`; -1 when any of them is not a digit.
int digits(const QString& s, qsizetype pos, int count) {
    // Text that ends early is treated like a non-digit, so callers can probe fixed columns without
    // checking the length first.
    if (pos + count > s.size()) return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        QChar c = s[pos + i];
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool is_at(const QString& s, qsizetype pos, char16_t c) {
    return pos < s.size() && s[pos] == c;
}

// Parses the offset that starts at `pos` and must run to the end of the text.
minutes parse_offset(const QString& s, qsizetype pos) {
    if (pos + 1 == s.size() && s[pos] == u'Z') return minutes{0};
    if (!is_at(s, pos, u'+') && !is_at(s, pos, u'-')) bad_timestamp(s);
    int sign = s[pos] == u'-' ? -1 : 1;
    int hours = digits(s, pos + 1, 2);
    // The colon is optional: with the sign at pos, "+05:30" has its minutes at pos + 4 and "+0530"
    // at pos + 3.
    qsizetype min_pos = pos + 3 + (is_at(s, pos + 3, u':') ? 1 : 0);
    int mins = digits(s, min_pos, 2);
    if (hours < 0 || mins < 0 || min_pos + 2 != s.size() || hours > 23 || mins > 59) {
        bad_timestamp(s);
    }
    // The sign covers hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
    return minutes{sign * (hours * 60 + mins)};
}

}  // namespace

Timestamp Timestamp::now_utc() {
    return Timestamp{floor<microseconds>(system_clock::now()), minutes{0}};
}

QString Timestamp::text() const {
    // floor rounds towards the past, so the time of day stays non-negative for readings before
    // 1970 too.
    sys_days day = floor<days>(wall);
    year_month_day ymd{day};
    hh_mm_ss<microseconds> tod{wall - day};
    long long off = offset.count();
    return QString::asprintf(
        "%04d-%02u-%02u %02lld:%02lld:%02lld.%06lld%c%02lld:%02lld", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<long long>(tod.hours().count()), static_cast<long long>(tod.minutes().count()),
        static_cast<long long>(tod.seconds().count()),
        static_cast<long long>(tod.subseconds().count()), off < 0 ? '-' : '+', std::abs(off) / 60,
        std::abs(off) % 60);
}

Timestamp Timestamp::parse(const QString& s) {
    // Fixed part: "YYYY-MM-DD HH:MM:SS." is 20 characters.
    int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    bool separators = is_at(s, 4, u'-') && is_at(s, 7, u'-') && is_at(s, 10, u' ') &&
                      is_at(s, 13, u':') && is_at(s, 16, u':') && is_at(s, 19, u'.');
    if (!separators || y < 1 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        sec < 0 || sec > 59) {
        bad_timestamp(s);
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The check above only rules out unreadable months and days; month 13 or 30 February is caught
    // here.
    if (!ymd.ok()) bad_timestamp(s);

    // A shorter fraction gives the leading digits of the microseconds: ".5" is half a second.
    qsizetype pos = 20;
    int micros = 0, count = 0;
    while (count < 6 && digits(s, pos, 1) >= 0) {
        micros = micros * 10 + digits(s, pos, 1);
        ++pos;
        ++count;
    }
    if (count == 0) bad_timestamp(s);
    // ".5" leaves micros at 5 with count 1, and five multiplications make it 500000. A seventh
    // digit is left for parse_offset, which rejects it.
    for (int i = count; i < 6; ++i) micros *= 10;

    Timestamp t;
    t.wall = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + microseconds{micros};
    t.offset = parse_offset(s, pos);
    return t;
}

}  // namespace kessvane::container
