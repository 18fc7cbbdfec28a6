#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kessvane::test {

// What may happen to a source between its encryption and its removal, each with a small
// fixture: the source swapped for a link, its folder swapped for a link, the source written to,
// a second hard link made. Tests cause them through a seam (while the disposal question is
// open, in the hook after a container's commit) and check that nothing is removed or
// overwritten, the other files included.

// A source in a folder of its own below `root`, and what may be put in its way: another file,
// and another folder holding a file of the same name.
struct RaceFixture {
    explicit RaceFixture(const QString& root);
    QString folder, source, other, elsewhere;
};

struct SourceRace {
    const char* name;
    // The change. A container beside the source goes along into `elsewhere` as a copy, so that
    // reading it back still works and only the source differs.
    void (*change)(const RaceFixture&);
    // Where the source's bytes are afterwards, and what they are.
    QString (*kept)(const RaceFixture&);
    QByteArray kept_bytes;
    // Another file that must be left as it is, and what it holds.
    QString (*untouched)(const RaceFixture&);
    QByteArray untouched_bytes;
};

// What RaceFixture writes into the source.
inline const QByteArray RACE_SOURCE_BYTES = "secret contents";

const std::vector<SourceRace>& source_races();

}  // namespace kessvane::test
