#pragma once

#include <QString>
#include <optional>

namespace kessvane::storage {

// This machine's record of the audit chains it has seen proven: per place (a container's
// absolute path) and container identity, the longest chain whose last block's seal was
// verified there (its length and last hash). A chain inside a file cannot show that its newest
// blocks were cut off or that the whole file was replaced by an older copy; this record can,
// for the places this machine has seen. Keyed by place as well as identity, so that copies of
// one container, and a sound form made from it, each keep their own line of history and never
// read as a cut-off version of one another.
class ChainHeadLedger {
public:
    // The database file in the application's data folder (chain_heads.db).
    ChainHeadLedger();
    explicit ChainHeadLedger(QString path);

    struct Head {
        qsizetype blocks = 0;
        QString hash;  // the hash of block number `blocks` (counted from 1)
    };
    // The head recorded for `container_id` at `place`; nothing when this machine has none.
    std::optional<Head> recorded(const QString& container_id, const QString& place) const;
    // The identity last recorded at `place`, when any.
    std::optional<QString> identity_seen_at(const QString& place) const;
    // Records `head` for `container_id` at `place`, unless a longer head is on record there.
    void record(const QString& container_id, const Head& head, const QString& place) const;

private:
    QString path_;
};

}  // namespace kessvane::storage
