#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

namespace kessvane::test {

// A folder a run walks ("共有") holding one file, and beside it a folder the run was never
// given ("外") holding a file of the same name and one more. Whatever another account does to
// the walked folder while the run goes on, nothing below "外" may be read, written or removed.
struct WalkedRaceFixture {
    WalkedRaceFixture(const QString& root, const QString& name, const QByteArray& inside);
    QString folder, file, outside, outside_file;
    std::map<QString, QByteArray> outside_before;

    // Every file below "外" and what it holds now; a link is listed by where it leads.
    std::map<QString, QByteArray> outside_now() const;
    // True when a file below `root` other than those below "外" holds `bytes` (what reading the
    // outside file and writing it out would leave).
    bool copied_inside(const QString& root, const QByteArray& bytes) const;
};

// What "外" holds before a run: the same name as the walked file, with these bytes.
inline const QByteArray OUTSIDE_BYTES = "outside secret";

// What another account may do to the walked folder: its file swapped for a link into "外", or
// the folder itself swapped for a link to "外".
struct WalkedRace {
    const char* name;
    void (*change)(const WalkedRaceFixture&);
};
const std::vector<WalkedRace>& walked_races();

}  // namespace kessvane::test
