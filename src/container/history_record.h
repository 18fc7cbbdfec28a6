#pragma once

#include <QString>

#include "container/blockchain.h"
#include "container/chain_seal.h"

namespace kessvane::container {

// The audit chain of a container beside this machine's record of the chains it has seen
// proven at the same place (storage/chain_head_ledger.h).
enum class HistoryFinding {
    NoRecord,    // this machine has seen no proven chain of this container
    Consistent,  // the chain holds the recorded one as its beginning
    Shorter,     // fewer blocks than recorded: cut off, or an older copy of the file
    Diverged,    // the recorded head is not in the chain: the history was rewritten
    SealsLost,   // the file at this path carried a sealed chain here once; now it carries none
    Replaced,    // another container (another identity) now stands where one was recorded
    Unavailable,  // the record could not be opened or read (`reason`): nothing can be compared
};

struct HistoryCheck {
    HistoryFinding finding = HistoryFinding::NoRecord;
    qsizetype recorded_blocks = 0;
    QString reason;  // Unavailable: why
};

// Whether a chain just compared may be recorded: never, or when its last block's seal was
// verified (SealReport::head_verified). The caller says Never for a chain that something else
// argues against (links that do not hold, another ciphertext's history).
enum class RecordHead { Never, IfVerified };

// Compares the chain of the container at `path` with the record, then records the chain as
// `remember` allows. The record is advisory: when it cannot be read or written the finding is
// Unavailable, with the reason, and nothing fails.
HistoryCheck check_and_remember_history(const QString& path, const Blockchain& chain,
                                        const SealReport& report, RecordHead remember);

// Records a chain this program has just sealed and written at `path` (advisory, as above).
void remember_sealed_history(const QString& path, const Blockchain& chain);

// What to tell the user; empty for NoRecord and Consistent.
QString history_finding_text(const HistoryCheck& check, qsizetype blocks_now);

}  // namespace kessvane::container
