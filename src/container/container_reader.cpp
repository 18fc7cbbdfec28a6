/*
 * Reads a password-mode container as a stream, parts the encrypted bytes from the chain behind
 * them, and sorts failures into kinds. read_container does the work: read_payload feeds a
 * PayloadSplitter, which is asked for the chain text once the stream has ended. The two readers
 * that take a path differ in what they do with the encrypted part, dropping it or hashing it.
 */
#include "container/container_reader.h"

#include "container/container_format.h"
#include "container/part_opener.h"
#include "container/payload_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::container {

ReadFault read_fault_of(const std::exception& e, platform::ContainerForm form) {
    if (dynamic_cast<const platform::FileError*>(&e)) return ReadFault::Unreadable;
    // The order decides: NoMarkerError is itself a ChainError, so it is tested first, and both
    // precede the WAV test, which could otherwise report bad chain text as Damaged.
    if (dynamic_cast<const NoMarkerError*>(&e)) return ReadFault::NotContainer;
    if (dynamic_cast<const ChainError*>(&e)) return ReadFault::ChainUnreadable;
    if (form == platform::ContainerForm::Wav && dynamic_cast<const platform::Error*>(&e))
        return ReadFault::Damaged;
    if (dynamic_cast<const platform::XzFormatError*>(&e)) return ReadFault::NotContainer;
    if (dynamic_cast<const platform::XzTruncatedError*>(&e) ||
        dynamic_cast<const platform::XzDataError*>(&e))
        return ReadFault::Damaged;
    return ReadFault::Other;
}

Blockchain read_container_chain(const QString& path, const platform::Work& work) {
    platform::InputFile file(path);
    return read_container(file, platform::container_form(path), work, [](QByteArrayView) {}).chain;
}

bool ContainerRecord::chain_is_its_own() const {
    return chain_records_ciphertext(chain, ciphertext_digest);
}

ContainerRecord read_container_record(const QString& path, const platform::Work& work) {
    platform::InputFile file(path);
    CiphertextDigest digest;
    Blockchain chain =
        read_container(file, platform::container_form(path), work, [&digest](QByteArrayView part) {
            digest.feed(part);
        }).chain;
    return {std::move(chain), digest.hex_digest()};
}

// Pieces can reach `part` before the marker and the chain are checked, so they count only once
// this returns.
ContainerContents read_container(platform::InputFile& file, platform::ContainerForm form,
                                 const platform::Work& work,
                                 const std::function<void(QByteArrayView)>& part) {
    PayloadSplitter splitter(part);
    read_payload(file, form, work, [&splitter](QByteArrayView bytes) { splitter.feed(bytes); });
    if (!splitter.found()) {
        // Thrown outside the try below, whose handler would make it a plain ChainError and lose
        // the NotContainer kind.
        throw NoMarkerError(
            QStringLiteral("ブロックチェーンデータが不正です: 区切りが見つかりません"));
    }
    try {
        return {chain_of_text(splitter.chain_text()), splitter.marker_at()};
    } catch (const platform::InvalidDataError& e) {
        throw ChainError(e.message());
    }
}

}  // namespace kessvane::container
