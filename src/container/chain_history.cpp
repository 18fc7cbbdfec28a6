/*
 * Turns a chain and its finished audit into the verdict lines and rows that a history view shows,
 * with block times in local time. The audit must have been made from the same chain, because
 * blocks and seal states are paired by index.
 */
#include "container/chain_history.h"

#include <QDateTime>
#include <QDir>

namespace kessvane::container {

QString local_time_text(const Timestamp& timestamp) {
    // Subtracting the offset gives UTC: 09:30 at +09:00 becomes 00:30, which QDateTime then shows
    // in this machine's zone.
    const auto utc = timestamp.wall - timestamp.offset;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          utc.time_since_epoch())
                          .count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ChainHistory chain_history(const QString& path, const Blockchain& chain, const ChainAudit& audit) {
    ChainHistory history;
    history.path = QDir::toNativeSeparators(path);
    // Links and ciphertext first: what the seals and the record say stands on them.
    for (const AuditAlarm alarm : {AuditAlarm::LinksBroken, AuditAlarm::Foreign}) {
        if (audit.has(alarm)) history.verdicts << audit_alarm_text(audit, alarm);
    }
    // SealsBroken and the record alarms are left out of the loop above because these lines already
    // word them.
    history.verdicts << seal_and_record_text(audit);
    history.alarming = !audit.healthy();
    history.rows.reserve(chain.chain.size());
    for (std::size_t i = 0; i < chain.chain.size(); ++i) {
        const Block& block = chain.chain[i];
        const BlockSealState& state = audit.seals.blocks[i];
        history.rows.push_back({local_time_text(block.timestamp), block.operation_type,
                                block.user, block.memo, state.kind, state.verified(),
                                seal_badge_text(state),
                                seal_detail_text(state)});
    }
    return history;
}

}  // namespace kessvane::container
