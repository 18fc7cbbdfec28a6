#include "container/chain_history.h"

#include <QDateTime>
#include <QDir>

namespace kessvane::container {

QString local_time_text(const Timestamp& timestamp) {
    const auto utc = timestamp.wall - timestamp.offset;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          utc.time_since_epoch())
                          .count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ChainHistory chain_history(const QString& path, const Blockchain& chain, const SealReport& seals,
                           const HistoryCheck& record) {
    ChainHistory history;
    history.path = QDir::toNativeSeparators(path);
    history.verdicts << seal_verdict_text(seals);
    if (const QString unverified = unverified_seal_text(seals); !unverified.isEmpty())
        history.verdicts << unverified;
    const QString finding =
        history_finding_text(record, static_cast<qsizetype>(chain.chain.size()));
    if (!finding.isEmpty()) history.verdicts << finding;
    history.alarming = seals.verdict == SealVerdict::Broken || history_alarming(record);
    history.rows.reserve(chain.chain.size());
    for (std::size_t i = 0; i < chain.chain.size(); ++i) {
        const Block& block = chain.chain[i];
        const BlockSealState& state = seals.blocks[i];
        history.rows.push_back({local_time_text(block.timestamp), block.operation_type,
                                block.user, block.memo, state.kind, state.verified(),
                                seal_badge_text(state),
                                seal_detail_text(state)});
    }
    return history;
}

}  // namespace kessvane::container
