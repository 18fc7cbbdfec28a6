#include "verify_blockchain.h"

#include "container/blockchain.h"
#include "container/container_format.h"
#include "container/wavencode.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/xz.h"

namespace kessvane {

namespace {

// The payload of the container at `path`, or nothing after an error box.
std::optional<QByteArray> read_payload(Context& ctx, const QString& path) {
    const QString title = QStringLiteral("エラー");
    if (is_wav_container(path)) {
        try {
            return wav_bytes_to_binary(read_file(path));
        } catch (const std::exception&) {
            ctx.prompts.error(ctx.owner, title,
                              QStringLiteral("WAVファイルからの復元に失敗しました"));
            return std::nullopt;
        }
    }
    try {
        return xz_decompress(read_file(path));
    } catch (const std::exception&) {
        ctx.prompts.error(ctx.owner, title,
                          path.endsWith(QStringLiteral(".rqel"))
                              ? QStringLiteral("RSAファイルは検証には未対応です")
                              : QStringLiteral("ファイルの読み込みに失敗しました"));
        return std::nullopt;
    }
}

}  // namespace

void verify_blockchain(Context& ctx) {
    const QString path =
        ctx.prompts.open_file(ctx.owner, QStringLiteral("確認する.vqelファイルを選択"),
                              QStringLiteral("Encrypted Files (*.vqel*)"));
    if (path.isEmpty()) return;
    const std::optional<QByteArray> payload = read_payload(ctx, path);
    if (!payload) return;

    Blockchain chain;
    try {
        chain = chain_of_payload(*payload);
    } catch (const std::exception&) {
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                          QStringLiteral("ブロックチェーンデータの読み込みに失敗しました。"));
        return;
    }
    if (chain.is_chain_valid()) {
        ctx.prompts.info(ctx.owner, QStringLiteral("確認"),
                         QStringLiteral("ブロックチェーンは整合しています。"));
    } else {
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                          QStringLiteral("ブロックチェーンに不整合があります。"));
    }
}

}  // namespace kessvane
