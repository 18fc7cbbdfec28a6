#pragma once

#include <QString>
#include <chrono>

namespace kessvane::container {

// A point in time as the audit chain records it: a wall-clock reading with microseconds and
// the UTC offset it was taken at. The offset is kept (not folded into UTC) so that a stored
// timestamp is written back, and hashed, in its own offset.
struct Timestamp {
    // The wall-clock reading, counted as if it were UTC.
    std::chrono::sys_time<std::chrono::microseconds> wall{};
    std::chrono::minutes offset{0};

    // The current time in UTC (offset +00:00), to the microsecond.
    static Timestamp now_utc();

    // "YYYY-MM-DD HH:MM:SS.ffffff+HH:MM": six fraction digits always, the offset with a colon.
    QString text() const;

    // Reads "YYYY-MM-DD HH:MM:SS.f" with 1 to 6 fraction digits followed by "Z", "+HH:MM" or
    // "+HHMM" (or "-"). Throws InvalidDataError on anything else, impossible dates included.
    static Timestamp parse(const QString& text);

    bool operator==(const Timestamp&) const = default;
};

}  // namespace kessvane::container
