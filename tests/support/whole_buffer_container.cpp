/*
 * Cuts a payload at its first marker and reads the chain text behind it, and writes a container by
 * handing already encrypted pieces to ContainerWriter in the order given, before the chain closes
 * it.
 */
#include "support/whole_buffer_container.h"

#include "container/container_writer.h"
#include "platform/errors.h"

namespace kessvane::test {

using container::Blockchain;
using container::BLOCKCHAIN_HEADER;
using container::BLOCKCHAIN_HEADER_SIZE;

qsizetype find_blockchain_header(const QByteArray& payload) {
    return payload.indexOf(QByteArrayView(BLOCKCHAIN_HEADER, BLOCKCHAIN_HEADER_SIZE));
}

Blockchain chain_of_payload(const QByteArray& payload, qsizetype* marker_at) {
    const qsizetype at = find_blockchain_header(payload);
    if (at < 0) {
        throw platform::InvalidDataError(
            QStringLiteral("ブロックチェーンデータが不正です: 区切りが見つかりません"));
    }
    // Set before the chain is read, so a caller has the offset even when chain_of_text throws. It
    // equals the number of bytes in front of the marker.
    if (marker_at) *marker_at = at;
    return container::chain_of_text(QByteArrayView(payload).sliced(at + BLOCKCHAIN_HEADER_SIZE));
}

void write_container(const QString& path, std::initializer_list<QByteArrayView> encrypted_part,
                     const Blockchain& chain, platform::ContainerForm form) {
    container::ContainerWriter writer(path, form);
    for (QByteArrayView piece : encrypted_part) writer.part(piece);
    writer.finish(chain);
}

}  // namespace kessvane::test
