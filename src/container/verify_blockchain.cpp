#include "container/verify_blockchain.h"

#include "container/blockchain.h"
#include "container/chain_audit.h"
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

void verify_blockchain(platform::Context& ctx, const ChainVerifier* verifier,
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
    const ChainAudit audit = audit_chain(path, record.chain, record.ciphertext_digest, verifier);
    // The first box is the whole verdict: links that hold say nothing of a broken seal, of a
    // history shorter than this machine saw or of another ciphertext's history, which the
    // history window below shows in red.
    if (audit.healthy()) {
        ctx.prompts.info(ctx.owner, QStringLiteral("確認"),
                         QStringLiteral("ブロックチェーンは整合しています。"));
    } else {
        QStringList lines;
        for (const AuditAlarm alarm : audit.alarms) lines << audit_alarm_text(audit, alarm);
        if (audit.intact)
            lines.front().prepend(QStringLiteral("ブロックチェーンのつながりは整合していますが、"));
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"), lines.join(u'\n'));
    }
    if (show_history) show_history(chain_history(path, record.chain, audit));
}

}  // namespace kessvane::container
