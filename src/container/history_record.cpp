/*
 * Compares a container's chain with the head the ledger holds for the same identity and place,
 * then stores the new head if the caller allows it and the seal report bears it out. Checking and
 * recording both turn the path into the ledger's key through record_path, so a head stored after
 * sealing can be found by a later check. Ledger exceptions stop here: a check reports them as
 * Unavailable, a write after sealing drops them.
 */
#include "container/history_record.h"

#include <QFileInfo>

#include "platform/errors.h"
#include "storage/chain_head_ledger.h"

namespace kessvane::container {

namespace {

// Resolves links, so a file reached directly or through a link has one key. canonicalFilePath() is
// empty for a file that does not exist, hence the absolute path as fallback.
QString record_path(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

HistoryCheck compared(const storage::ChainHeadLedger& ledger, const QString& where,
                      const Blockchain& chain, const QString& identity) {
    if (identity.isEmpty()) {
        // Without seals there is no identity to look up, only the place.
        return ledger.identity_seen_at(where) ? HistoryCheck{HistoryFinding::SealsLost, 0, {}}
                                              : HistoryCheck{};
    }
    const auto head = ledger.recorded(identity, where);
    // With no head on record, only another identity seen here makes this Replaced; the same
    // identity, or none, gives NoRecord.
    if (!head) {
        const std::optional<QString> seen = ledger.identity_seen_at(where);
        return seen && *seen != identity ? HistoryCheck{HistoryFinding::Replaced, 0, {}}
                                         : HistoryCheck{};
    }
    const auto now = static_cast<qsizetype>(chain.chain.size());
    // Must precede the lookup below, which indexes by the recorded count. With 5 blocks recorded,
    // a chain of 3 is Shorter, while one of 7 is Consistent if chain[4] still has the recorded
    // hash: growth is no divergence.
    if (now < head->blocks) return {HistoryFinding::Shorter, head->blocks, {}};
    if (head->blocks > 0 && chain.chain[static_cast<std::size_t>(head->blocks - 1)].hash != head->hash)
        return {HistoryFinding::Diverged, head->blocks, {}};
    return {HistoryFinding::Consistent, head->blocks, {}};
}

// Needs a chain of at least one block, since back() is undefined on an empty one.
void record(const storage::ChainHeadLedger& ledger, const QString& where, const Blockchain& chain,
            const QString& identity) {
    ledger.record(identity,
                  {static_cast<qsizetype>(chain.chain.size()), chain.chain.back().hash}, where);
}

}  // namespace

HistoryCheck check_and_remember_history(const QString& path, const Blockchain& chain,
                                        const SealReport& report, RecordHead remember) {
    try {
        const storage::ChainHeadLedger ledger;
        const QString where = record_path(path);
        // Compared before recording, or the chain would be measured against its own new head.
        const HistoryCheck check = compared(ledger, where, chain, report.container_id);
        if (remember == RecordHead::IfVerified && report.head_verified() &&
            !report.container_id.isEmpty())
            record(ledger, where, chain, report.container_id);
        return check;
    } catch (const std::exception& e) {
        return {HistoryFinding::Unavailable, 0, platform::error_text(e)};
    }
}

void remember_sealed_history(const QString& path, const Blockchain& chain) {
    const QString identity = chain_identity(chain);
    if (identity.isEmpty() || chain.chain.empty()) return;
    try {
        record(storage::ChainHeadLedger(), record_path(path), chain, identity);
    } catch (const std::exception&) {
        // Advisory: a container written is not undone for want of its record.
    }
}

QString history_finding_text(const HistoryCheck& check, qsizetype blocks_now) {
    switch (check.finding) {
    case HistoryFinding::NoRecord:
    case HistoryFinding::Consistent: return {};
    case HistoryFinding::Shorter:
        return QStringLiteral(
                   "この端末で以前確認した履歴より短くなっています（以前は %1 ブロック、いまは %2 "
                   "ブロック）。新しいブロックが切り取られたか、古い版のファイルに置き換えられた"
                   "可能性があります。")
            .arg(check.recorded_blocks)
            .arg(blocks_now);
    case HistoryFinding::Diverged:
        return QStringLiteral(
                   "この端末で以前確認した履歴と食い違っています（%1 番目のブロックが異なります）。"
                   "履歴が書き換えられた可能性があります。")
            .arg(check.recorded_blocks);
    case HistoryFinding::Replaced:
        return QStringLiteral(
            "この場所には、以前この端末で確認したものとは別の暗号化ファイルがあります"
            "（履歴の識別子が異なります）。この場所での以前の記録とは比べられません。");
    case HistoryFinding::Unavailable:
        return QStringLiteral(
                   "この端末の記録を読めません（%1）。切り取られた履歴や古い版への置き換えは、"
                   "記録が読めるようになるまで見分けられません。")
            .arg(check.reason);
    case HistoryFinding::SealsLost:
        return QStringLiteral(
            "この場所のファイルには、以前この端末で封印付きの履歴を確認しましたが、いまは封印が"
            "ありません。封印が取り除かれたか、別のファイルに置き換えられた可能性があります。");
    }
    // Reached only by a value outside the enumerators, each of which returns above.
    return {};
}

}  // namespace kessvane::container
