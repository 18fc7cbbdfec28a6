#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "container/blockchain.h"
#include "container/chain_audit.h"
#include "container/chain_seal.h"

namespace kessvane::container {

// What the history window shows of one container: its verdicts, then one row per block.
// Every text is plain text as it came from the file.
struct ChainHistoryRow {
    QString time;  // local time
    QString operation;
    QString user;
    QString memo;
    SealKind seal = SealKind::None;
    bool verified = false;  // BlockSealState::verified
    QString badge;   // seal_badge_text
    QString detail;  // seal_detail_text
};

struct ChainHistory {
    QString path;
    QStringList verdicts;   // links or ciphertext at fault, the seal verdict (and what it does
                            // not prove), and what this machine's record says
    bool alarming = false;  // the audit is not healthy (ChainAudit::healthy)
    std::vector<ChainHistoryRow> rows;
};

ChainHistory chain_history(const QString& path, const Blockchain& chain, const ChainAudit& audit);

// The local-time text of a block's timestamp.
QString local_time_text(const Timestamp& timestamp);

// Shows a container's history (a window in the application; a test may record it).
using ShowHistory = std::function<void(const ChainHistory&)>;

}  // namespace kessvane::container
