#pragma once

#include <QString>
#include <optional>

namespace kessvane::storage {

// This machine's record of the audit chains it has seen proven: per container identity, the
// longest chain whose last block's seal was verified here (its length and last hash), and the
// path where it was seen last. A chain inside a file cannot show that its newest blocks were
// cut off or that the whole file was replaced by an older copy; this record can, for the
// containers this machine has seen.
class ChainHeadLedger {
public:
    // The database file in the application's data folder (chain_heads.db).
    ChainHeadLedger();
    explicit ChainHeadLedger(QString path);

    struct Head {
        qsizetype blocks = 0;
        QString hash;  // the hash of block number `blocks` (counted from 1)
    };
    // The head recorded for `container_id`; nothing when this machine has none.
    std::optional<Head> recorded(const QString& container_id) const;
    // The identity last seen at `path` (absolute), when any.
    std::optional<QString> identity_seen_at(const QString& path) const;
    // Records `head` for `container_id`, seen at `path`, unless a longer head is on record.
    void record(const QString& container_id, const Head& head, const QString& path) const;

private:
    QString path_;
};

}  // namespace kessvane::storage
