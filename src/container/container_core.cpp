#include "container/container_core.h"

#include "container/blockchain.h"
#include "container/container_format.h"
#include "container/container_writer.h"
#include "container/part_opener.h"
#include "container/payload_stream.h"
#include "container/wavencode.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/crypto_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "platform/xz_stream.h"

namespace kessvane::container {

namespace {

constexpr qsizetype CHUNK = platform::XZ_STORED_BLOCK_SIZE;

void append_block(Blockchain& chain, const QString& operation, const QString& digest,
                  const QString& memo) {
    const QString last = chain.chain.empty() ? QStringLiteral("0") : chain.chain.back().hash;
    chain.add_block(Block(digest, last, operation, digest, platform::user_name(), memo));
}

// A WAV file's sizes are 32-bit: refuse a source that cannot fit before any work is done.
void require_wav_fits(qint64 source_size) {
    const qint64 xz_bound = source_size + source_size / 1024 + (qint64{1} << 20);
    if (2 * xz_bound > qint64{UINT32_MAX} - 36) {
        throw platform::Error(QStringLiteral("WAV ファイルに収まらない大きさです"));
    }
}

// Prepares the .vqel with the extended chain (committed by the caller). Laid out as this program
// writes it (one xz stream whose last block is the chain), the blocks before the chain are copied
// byte for byte and only the chain block, index and footer are new; any other container is
// re-encoded.
std::unique_ptr<platform::AtomicFile> chain_written_back(platform::InputFile& file,
                                                         qint64 marker_at, const Blockchain& chain,
                                                         const platform::Work& work) {
    auto prepared = std::make_unique<platform::AtomicFile>(
        file.path(), platform::FileMode::LikeSource, file.path());
    platform::AtomicFile& out = *prepared;
    const auto blocks = platform::xz_single_stream_blocks(file);
    if (blocks && !blocks->empty() && blocks->back().uncompressed_offset == marker_at) {
        out.copy_from(file.fd(), 0, blocks->back().file_offset);
        platform::XzWriter xz([&out](QByteArrayView b) { out.write(b); },
                              platform::XzWriter::Header::AlreadyWritten);
        xz.adopt(std::vector<platform::XzBlockRecord>(blocks->begin(), blocks->end() - 1));
        xz.compressed(chain_part(chain));
        xz.finish();
        return prepared;
    }
    platform::XzWriter xz([&out](QByteArrayView b) { out.write(b); });
    QByteArray pending;  // whole stored blocks, as a fresh encoding of the part would have them
    qint64 left = marker_at;
    file.seek(0);
    read_payload(file, false, work, [&](QByteArrayView bytes) {
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(left, bytes.size()));
        left -= take;
        pending.append(bytes.first(take));
        if (pending.size() >= CHUNK) {
            xz.stored(QByteArrayView(pending).first(CHUNK));
            pending.remove(0, CHUNK);
        }
    });
    xz.stored(pending);
    xz.compressed(chain_part(chain));
    xz.finish();
    return prepared;
}

}  // namespace

EncryptedContainer encrypt_container(const EncryptRequest& request, const platform::Work& work) {
    platform::InputFile source(request.source);
    if (request.wav) require_wav_fits(source.size());
    Blockchain chain = chain_to_take_over(request.source + QStringLiteral(".vqel"), work);

    const QByteArray salt = platform::random_bytes(SALT_SIZE);
    const QByteArray nonce = platform::random_bytes(platform::GCM_NONCE_SIZE);
    SealKey seal{salt, derive_key(request.password, salt)};
    platform::GcmStream gcm(platform::GcmStream::Direction::Encrypt, seal.key, nonce);
    platform::Sha256Stream digest;

    const QString output =
        request.source + (request.wav ? QStringLiteral(".vqelwav") : QStringLiteral(".vqel"));
    ContainerWriter writer(output, request.wav, platform::FileMode::LikeSource, request.source);
    writer.part(salt + nonce);
    work.begin(source.size());
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), CHUNK);
        if (n == 0) break;
        const QByteArrayView chunk(buffer.constData(), n);
        gcm.update(chunk, buffer.data());
        digest.update(chunk);
        writer.part(chunk);
        work.advance(n);
    }
    writer.part(gcm.finish_encrypt());
    platform::wipe(buffer);
    append_block(chain, QStringLiteral("Encrypt"), digest.hex_digest(), request.memo);
    writer.finish(chain);
    return {output, std::move(seal), source.identity()};
}

DecryptResult decrypt_container(const QString& container, const QByteArray& password,
                                const QString& memo, const platform::Work& work) {
    const bool wav = is_wav_container(container);
    platform::InputFile file(container);
    const QString output_path = decrypted_output_path(container);
    std::optional<platform::AtomicFile> output;
    // With no name of its own the plaintext is not kept: the outcome is still told as usual.
    if (output_path != container)
        output.emplace(output_path, platform::FileMode::LikeSource, container);

    PartOpener opener([&password](const QByteArray& salt) { return derive_key(password, salt); },
                      output ? &*output : nullptr, PartOpener::Digest::Keep);
    PayloadSplitter splitter([&opener](QByteArrayView bytes) { opener.feed(bytes); });
    try {
        read_payload(file, wav, work, [&splitter](QByteArrayView b) { splitter.feed(b); });
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const platform::FileError&) {
        throw;
    } catch (const platform::InvalidDataError& e) {
        if (wav && !splitter.found())
            return {DecryptOutcome::WavUnreadable, {}, platform::error_text(e)};
        return {DecryptOutcome::InvalidFormat, {}, platform::error_text(e)};
    } catch (const platform::Error& e) {
        if (wav) return {DecryptOutcome::WavUnreadable, {}, platform::error_text(e)};
        throw;
    }
    if (!splitter.found()) {
        return {DecryptOutcome::InvalidFormat,
                {},
                QStringLiteral("ブロックチェーンデータが不正です: 区切りが見つかりません")};
    }
    Blockchain chain;
    try {
        chain = chain_of_text(splitter.chain_text());
    } catch (const platform::InvalidDataError& e) {
        return {DecryptOutcome::InvalidFormat, {}, platform::error_text(e)};
    }
    if (!opener.finish()) return {DecryptOutcome::WrongPassword, {}, {}};
    if (!output) return {DecryptOutcome::NoOutputName, {}, {}};

    append_block(chain, QStringLiteral("Decrypt"), opener.ciphertext_digest(), memo);
    std::unique_ptr<platform::AtomicFile> rewritten;
    if (!wav) rewritten = chain_written_back(file, splitter.marker_at(), chain, work);
    // Everything is prepared: from here on nothing is cancelled halfway.
    work.check();
    output->commit();
    if (rewritten) rewritten->commit();
    return {DecryptOutcome::Decrypted, output_path, {}};
}

}  // namespace kessvane::container
