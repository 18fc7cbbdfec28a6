/*
 * Writes, opens and checks files encrypted under a random GCM key that is itself wrapped with
 * RSA-OAEP. The layout is a big-endian 32-bit length, the wrapped key, the nonce, the ciphertext
 * and the tag. read_rqel_head turns this into offsets, and authenticate runs the ciphertext
 * through the cipher for both opening and checking. Contents pass in pieces of up to CHUNK bytes,
 * so plaintext exists before the tag is known to hold; open_rqel_file commits its output only
 * afterwards.
 */
#include "keys/rqel_file.h"

#include <QtEndian>
#include <functional>

#include "keys/rsa_key.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/crypto_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::keys {

namespace {

constexpr qint64 CHUNK = qint64{4} << 20;
// No RSA key wraps into more than this; a longer length field is read no further.
constexpr qint64 MAX_WRAPPED_SIZE = 64 * 1024;
// Nor into less: the smallest modulus OpenSSL will make for OAEP-SHA256 is 512 bits.
constexpr qint64 MIN_WRAPPED_SIZE = 64;

}  // namespace

RqelSeal seal_file_for_key(EVP_PKEY* public_key, const QString& source, const QString& output,
                           const platform::Work& work) {
    platform::InputFile in(source);
    // Key and nonce are both drawn anew for this file, since a nonce repeated under one GCM key
    // would repeat the keystream and show the XOR of two plaintexts.
    const platform::SecureBytes file_key = platform::random_secret(RQEL_FILE_KEY_SIZE);
    const QByteArray nonce = platform::random_bytes(platform::GCM_NONCE_SIZE);
    const QByteArray wrapped = rsa_oaep_wrap(public_key, file_key);
    char length[RQEL_LENGTH_SIZE];
    qToBigEndian(static_cast<quint32>(wrapped.size()), length);

    // The seal keeps the head and the file key, which lets check_rqel_file verify the written file
    // without the private key.
    RqelSeal seal{QByteArray(length, RQEL_LENGTH_SIZE) + wrapped,
                  platform::SecureBytes(file_key.data(), file_key.size())};

    platform::AtomicFile out(output, platform::FileMode::LikeSource, source);
    out.write(seal.head);
    out.write(nonce);
    platform::GcmStream gcm(platform::GcmStream::Direction::Encrypt, file_key, nonce);
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    work.enter(platform::Phase::Encrypting);
    work.begin(in.size());
    // Encrypts in place, as GCM output is as long as its input. An empty source skips the loop's
    // work and still gets a head, nonce and tag.
    for (;;) {
        const qint64 n = in.read(buffer.data(), CHUNK);
        if (n == 0) break;
        gcm.update(QByteArrayView(buffer.constData(), n), buffer.data());
        out.write(QByteArrayView(buffer.constData(), n));
        work.advance(n);
    }
    platform::wipe(buffer);
    out.write(gcm.finish_encrypt());
    out.commit();
    return seal;
}

// Does not refuse a short file: the offsets are capped at the file size and `complete` is left
// false. For a file of 2 bytes, length_got, key_end and nonce_end are all 2 and both arrays come
// out empty.
RqelHead read_rqel_head(platform::InputFile& file) {
    const qint64 n = file.size();
    char length_bytes[RQEL_LENGTH_SIZE] = {};
    const qint64 length_got = std::min(n, RQEL_LENGTH_SIZE);
    file.read_at(0, length_bytes, length_got);
    quint32 length = 0;
    // Bytes 00 00 01 00 give 256, the size of a key wrapped with 2048-bit RSA.
    for (qint64 i = 0; i < length_got; ++i) {
        length = (length << 8) | static_cast<unsigned char>(length_bytes[i]);
    }
    const qint64 key_start = length_got;
    // Added up as qint64, because a length near 2^32 would wrap round in 32 bits and pass for a
    // small one.
    const qint64 key_end = std::min(n, RQEL_LENGTH_SIZE + qint64{length});
    const qint64 nonce_end = std::min(n, key_end + platform::GCM_NONCE_SIZE);
    RqelHead head;
    head.complete =
        n >= RQEL_LENGTH_SIZE &&
        RQEL_LENGTH_SIZE + qint64{length} + platform::GCM_NONCE_SIZE + platform::GCM_TAG_SIZE <= n;
    // Only the copy is capped, not the offsets: a length of 100,000 in a 1 MB file gives 65,536
    // bytes here, while the nonce is still read at 100,004.
    head.wrapped.resize(static_cast<qsizetype>(std::min(key_end - key_start, MAX_WRAPPED_SIZE)));
    file.read_at(key_start, head.wrapped.data(), head.wrapped.size());
    head.nonce.resize(static_cast<qsizetype>(nonce_end - key_end));
    file.read_at(key_end, head.nonce.data(), head.nonce.size());
    head.ciphertext_offset = nonce_end;
    head.ciphertext_size = head.complete ? n - platform::GCM_TAG_SIZE - nonce_end : 0;
    return head;
}

namespace {

// Runs the ciphertext through the cipher, handing each piece's plaintext to `plain` (when
// given), and tells whether the tag verifies. The SHA-256 of the ciphertext goes to `digest`
// when there is one.
bool authenticate(platform::InputFile& file, const RqelHead& head,
                  const platform::SecureBytes& file_key,
                  const std::function<void(QByteArrayView)>& plain, platform::Sha256Stream* digest,
                  const platform::Work& work) {
    if (!head.complete) throw platform::InvalidDataError(QStringLiteral("ファイルが短すぎます"));
    // A key of another length was wrapped by whoever made the file, not by us: a damaged
    // container like any other whose contents do not hold.
    if (file_key.size() != RQEL_FILE_KEY_SIZE) {
        throw platform::InvalidDataError(QStringLiteral("ファイル鍵の長さが不正です"));
    }
    QByteArray tag(platform::GCM_TAG_SIZE, Qt::Uninitialized);
    file.read_at(head.ciphertext_offset + head.ciphertext_size, tag.data(), platform::GCM_TAG_SIZE);

    platform::GcmStream gcm(platform::GcmStream::Direction::Decrypt, file_key, head.nonce);
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    work.begin(head.ciphertext_size);
    for (qint64 at = 0; at < head.ciphertext_size;) {
        const qint64 n = std::min(CHUNK, head.ciphertext_size - at);
        if (!file.read_at(head.ciphertext_offset + at, buffer.data(), n)) {
            throw platform::InvalidDataError(QStringLiteral("ファイルが短すぎます"));
        }
        // Hashed before the next line decrypts the buffer in place; after that the ciphertext is
        // gone from it.
        if (digest) digest->update(QByteArrayView(buffer.constData(), n));
        gcm.update(QByteArrayView(buffer.constData(), n), buffer.data());
        if (plain) plain(QByteArrayView(buffer.constData(), n));
        work.advance(n);
        at += n;
    }
    platform::wipe(buffer);
    // Only this result vouches for the pieces already handed to `plain`; a caller must discard
    // them on false.
    return gcm.finish_decrypt(tag);
}

QString tag_mismatch_text() {
    return QStringLiteral("認証タグが一致しません（ファイルが改ざんされているか破損しています）");
}

}  // namespace

QString open_rqel_file(platform::InputFile& file, const RqelHead& head,
                       const platform::SecureBytes& file_key, const QString& output,
                       const platform::Work& work) {
    if (!head.complete) throw platform::InvalidDataError(QStringLiteral("ファイルが短すぎます"));
    // The plaintext is the owner's whatever the container's bits say: a container may come
    // from anyone, readable by everyone.
    platform::AtomicFile out(output, platform::FileMode::OwnerOnly);
    platform::Sha256Stream digest;
    work.enter(platform::Phase::Decrypting);
    const bool authentic = authenticate(
        file, head, file_key, [&out](QByteArrayView plain) { out.write(plain); }, &digest, work);
    // Throwing here skips the commit, so unverified plaintext does not become `output`.
    if (!authentic) throw platform::InvalidDataError(tag_mismatch_text());
    out.commit();
    return digest.hex_digest();
}

void check_rqel_file(platform::InputFile& file, const RqelSeal* seal, const platform::Work& work) {
    const RqelHead head = read_rqel_head(file);
    const qint64 wrapped_size = RQEL_LENGTH_SIZE + head.wrapped.size();
    // The offset test catches a length field above MAX_WRAPPED_SIZE: `wrapped` then holds 65,536
    // bytes, fewer than the offset counts.
    if (!head.complete || head.wrapped.size() < MIN_WRAPPED_SIZE ||
        head.ciphertext_offset != wrapped_size + platform::GCM_NONCE_SIZE) {
        throw platform::InvalidDataError(
            QStringLiteral("RSA暗号ファイルの構成が不正です（鍵の長さ欄 %1 バイト、ファイル %2 "
                           "バイト）")
                .arg(head.wrapped.size())
                .arg(file.size()));
    }
    // Without a seal there is no file key to decrypt with, so the check ends at the layout.
    if (!seal) return;
    QByteArray written(static_cast<qsizetype>(wrapped_size), Qt::Uninitialized);
    // Compared with the bytes kept from sealing, as OAEP padding is random and wrapping the same
    // key again would give different ones.
    if (!file.read_at(0, written.data(), wrapped_size) || written != seal->head) {
        throw platform::InvalidDataError(
            QStringLiteral("暗号化されたファイル鍵が書き込んだものと一致しません"));
    }
    work.enter(platform::Phase::Verifying);
    if (!authenticate(file, head, seal->file_key, {}, nullptr, work)) {
        throw platform::InvalidDataError(tag_mismatch_text());
    }
}

}  // namespace kessvane::keys
