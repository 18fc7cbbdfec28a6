/*
 * Runs the checks on one container's audit chain, gathers them into a single ChainAudit, and turns
 * its fields into Japanese sentences. audit_chain settles the links, the ciphertext and the seals
 * first, because those results decide whether the history check may remember the chain's last
 * block; the alarms are listed last. The text functions read a finished audit and reach no verdict
 * of their own.
 */
#include "container/chain_audit.h"

#include <algorithm>

#include "container/container.h"

namespace kessvane::container {

namespace {

// Separates findings that count against the chain from those that are only notes. The last four
// give nullopt, so the audit stays healthy even where record_text still has something to say.
std::optional<AuditAlarm> record_alarm(HistoryFinding finding) {
    switch (finding) {
    case HistoryFinding::Shorter: return AuditAlarm::RecordShorter;
    case HistoryFinding::Diverged: return AuditAlarm::RecordDiverged;
    case HistoryFinding::SealsLost: return AuditAlarm::SealsLost;
    case HistoryFinding::NoRecord:
    case HistoryFinding::Consistent:
    case HistoryFinding::Replaced:
    case HistoryFinding::Unavailable: break;
    }
    return std::nullopt;
}

qsizetype blocks_of(const ChainAudit& audit) {
    return static_cast<qsizetype>(audit.seals.blocks.size());
}

}  // namespace

bool ChainAudit::has(AuditAlarm alarm) const {
    return std::find(alarms.begin(), alarms.end(), alarm) != alarms.end();
}

bool ChainAudit::record_alarming() const {
    return record_alarm(record.finding).has_value();
}

// A chain can be healthy and yet unsealed, unsealed at its end or unverified, since among the seal
// verdicts only Broken raises an alarm. VerifiedHead refuses those chains too.
bool ChainAudit::passes(SealRequirement requirement) const {
    return healthy() && (requirement == SealRequirement::None || head_verified());
}

ChainAudit audit_chain(const QString& path, const Blockchain& chain,
                       const QString& ciphertext_digest, const ChainVerifier* verifier,
                       const platform::SecureBytes* container_key) {
    ChainAudit audit;
    audit.intact = chain.is_chain_valid();
    audit.own = ciphertext_digest.isEmpty() || chain_records_ciphertext(chain, ciphertext_digest);
    audit.seals = inspect_seals(chain, ciphertext_digest, verifier, container_key);
    // A head is worth remembering only when nothing argues against the chain it ends.
    const RecordHead remember = audit.intact && audit.own && audit.seals.head_verified()
                                    ? RecordHead::IfVerified
                                    : RecordHead::Never;
    audit.record = check_and_remember_history(path, chain, audit.seals, remember);
    // Pushed in the order AuditAlarm lists them, which the alarms field promises. A new alarm
    // belongs at its enum place here, not simply at the end.
    if (!audit.intact) audit.alarms.push_back(AuditAlarm::LinksBroken);
    if (audit.seals.verdict == SealVerdict::Broken) audit.alarms.push_back(AuditAlarm::SealsBroken);
    if (const auto alarm = record_alarm(audit.record.finding)) audit.alarms.push_back(*alarm);
    if (!audit.own) audit.alarms.push_back(AuditAlarm::Foreign);
    return audit;
}

QString audit_alarm_text(const ChainAudit& audit, AuditAlarm alarm) {
    switch (alarm) {
    case AuditAlarm::LinksBroken: return QStringLiteral("ブロックチェーンに不整合があります。");
    case AuditAlarm::SealsBroken: return seal_verdict_text(audit.seals);
    case AuditAlarm::RecordShorter:
    case AuditAlarm::RecordDiverged:
    case AuditAlarm::SealsLost: return history_finding_text(audit.record, blocks_of(audit));
    case AuditAlarm::Foreign: return foreign_chain_text();
    }
    return {};
}

QStringList seal_text(const ChainAudit& audit) {
    QStringList lines{seal_verdict_text(audit.seals)};
    // Empty unless the verdict is Unverified, so the result has one or two lines.
    if (const QString unverified = unverified_seal_text(audit.seals); !unverified.isEmpty())
        lines << unverified;
    return lines;
}

QString record_text(const ChainAudit& audit) {
    return history_finding_text(audit.record, blocks_of(audit));
}

QStringList seal_and_record_text(const ChainAudit& audit) {
    QStringList lines = seal_text(audit);
    if (const QString finding = record_text(audit); !finding.isEmpty()) lines << finding;
    return lines;
}

}  // namespace kessvane::container
