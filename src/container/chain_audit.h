#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "container/blockchain.h"
#include "container/chain_seal.h"
#include "container/chain_sealer.h"
#include "container/history_record.h"
#include "platform/secure_bytes.h"

namespace kessvane::container {

// One verdict on a container's audit chain, for every place that shows one: the window's chain
// check and its history window, `chain` and `check`. They put it into words and decide their
// boxes and exit statuses from its fields alone, never from a sentence, so that they cannot
// disagree about the same file.

// Why a chain is not healthy.
// Listed, and kept in `ChainAudit::alarms`, in the order they are told.
enum class AuditAlarm {
    LinksBroken,     // its links or hashes do not hold
    SealsBroken,     // a seal does not hold (the blocks' SealFlaw says which and why)
    RecordShorter,   // fewer blocks than this machine saw proven at this place
    RecordDiverged,  // the head this machine saw proven here is not in the chain
    SealsLost,       // a sealed chain was seen at this place; this one carries no seal
    Foreign,         // it records another ciphertext than the one beside it
};

// What a caller asks of the last block's seal besides health (`--require-sealed`).
enum class SealRequirement { None, VerifiedHead };

struct ChainAudit {
    bool intact = true;  // links and hashes hold
    bool own = true;     // records the ciphertext beside it (or none was read to compare)
    SealReport seals;
    HistoryCheck record;
    std::vector<AuditAlarm> alarms;  // in the order of AuditAlarm; empty: healthy

    bool healthy() const { return alarms.empty(); }
    bool has(AuditAlarm alarm) const;
    // The last block's seal is verified (SealReport::head_verified).
    bool head_verified() const { return seals.head_verified(); }
    // The record disagrees with the chain (RecordShorter, RecordDiverged, SealsLost).
    bool record_alarming() const;
    // Healthy, and the last seal verified when that is asked for.
    bool passes(SealRequirement requirement) const;
};

// Audits the chain of the container at `path` (`ciphertext_digest`: the digest of its encrypted
// part, empty when it was not read): links, seals (signatures through `verifier`, password tags
// with `container_key`), and this machine's record of the place. The record takes the head only
// when everything holds and the last seal is verified; a record that cannot be read is a
// finding, never a failure.
ChainAudit audit_chain(const QString& path, const Blockchain& chain,
                       const QString& ciphertext_digest, const ChainVerifier* verifier,
                       const platform::SecureBytes* container_key = nullptr);

// The sentence for one alarm.
QString audit_alarm_text(const ChainAudit& audit, AuditAlarm alarm);
// What the audit says of the seals, one sentence each: the seal verdict, and what an
// unverified seal does not prove and how to check it.
QStringList seal_text(const ChainAudit& audit);
// What this machine's record says, an alarm or a note (another container at this place, a
// record that cannot be read); empty when it has nothing to say.
QString record_text(const ChainAudit& audit);
// Both, seals first.
QStringList seal_and_record_text(const ChainAudit& audit);

}  // namespace kessvane::container
