#include "container/verify_blockchain.h"

#include "container/blockchain.h"
#include "container/container.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "platform/file_kind.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::container {

namespace {

// The box for a container whose layers (WAV, xz, the file itself) could not be read.
void report_unreadable(platform::Context& ctx, const QString& path) {
    ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                      platform::container_form(path) == platform::ContainerForm::Wav
                          ? QStringLiteral("WAVファイルからの復元に失敗しました")
                      : platform::file_kind(path) == platform::FileKind::Rqel
                          ? QStringLiteral("RSAファイルは検証には未対応です")
                          : QStringLiteral("ファイルの読み込みに失敗しました"));
}

}  // namespace

void verify_blockchain(platform::Context& ctx, const ChainSealer* sealer,
                       const ShowHistory& show_history) {
    const QString path = ctx.prompts.open_file(
        ctx.owner, QStringLiteral("確認する.vqelファイルを選択"), container_file_filter());
    if (path.isEmpty()) return;

    ContainerRecord record;
    try {
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            work.enter(platform::Phase::Verifying);
            record = read_container_record(path, work);
        });
    } catch (const ChainError&) {
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                          QStringLiteral("ブロックチェーンデータの読み込みに失敗しました。"));
        return;
    } catch (const std::exception&) {
        report_unreadable(ctx, path);
        return;
    }
    const SealReport seals = inspect_seals(record.chain, record.ciphertext_digest, sealer);
    const HistoryCheck recorded = check_and_remember_history(path, record.chain, seals);
    // The first box follows the whole verdict: links that hold say nothing of a broken seal or
    // of a history shorter than this machine saw, which the history below shows in red.
    if (!record.chain.is_chain_valid()) {
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                          QStringLiteral("ブロックチェーンに不整合があります。"));
    } else if (seals.verdict == SealVerdict::Broken || history_alarming(recorded)) {
        ctx.prompts.error(
            ctx.owner, QStringLiteral("エラー"),
            QStringLiteral("ブロックチェーンのつながりは整合していますが、%1")
                .arg(seals.verdict == SealVerdict::Broken
                         ? seal_verdict_text(seals)
                         : history_finding_text(recorded,
                                                static_cast<qsizetype>(record.chain.chain.size()))));
    } else {
        ctx.prompts.info(ctx.owner, QStringLiteral("確認"),
                         QStringLiteral("ブロックチェーンは整合しています。"));
    }
    // Links and hashes say nothing of which ciphertext the chain belongs to: told apart.
    if (!record.chain_is_its_own())
        ctx.prompts.warning(ctx.owner, QStringLiteral("警告"), foreign_chain_text());
    if (show_history) show_history(chain_history(path, record.chain, seals, recorded));
}

}  // namespace kessvane::container
