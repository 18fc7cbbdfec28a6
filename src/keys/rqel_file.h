#pragma once

#include <QByteArray>
#include <QString>

#include "platform/crypto.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::platform {
class InputFile;
}

namespace kessvane::platform {
class Work;
}

namespace kessvane::keys {

// RSA-mode container (.rqel): a fresh AES-256-GCM file key, wrapped with RSA-OAEP for one
// public key. Layout: 4-byte big-endian length L, wrapped key (L bytes), 12-byte nonce,
// ciphertext (as long as the file), 16-byte tag. No magic, no version, nothing after the tag.
// The operations here stream: they take values, report to `work`, and show nothing.

inline constexpr int RQEL_FILE_KEY_SIZE = platform::AES256_KEY_SIZE;
inline constexpr qint64 RQEL_LENGTH_SIZE = 4;

// What sealed a container: the bytes before its nonce (length field and wrapped key, which
// the tag does not cover) and the file key, for reading the container back.
struct RqelSeal {
    QByteArray head;
    platform::SecureBytes file_key;
};

// Seals `source` for `public_key` into `output`, which takes the source's permission bits.
// FileError, Error or CancelledError leave no output.
RqelSeal seal_file_for_key(EVP_PKEY* public_key, const QString& source, const QString& output,
                           const platform::Work& work);

// The fields before the ciphertext, as the layout places them. Nothing is checked here: a
// container too short or with a wrong length field fails when the key is unwrapped or the
// seal is opened.
struct RqelHead {
    QByteArray wrapped;
    QByteArray nonce;
    qint64 ciphertext_offset = 0;
    qint64 ciphertext_size = 0;
    bool complete = false;  // every field where the layout puts it, with room for all
};
RqelHead read_rqel_head(platform::InputFile& file);

// Opens the container with its unwrapped file key; the plaintext takes the name `output` only
// once the tag verifies, readable and writable by the owner alone. Returns the SHA-256 (hex) of
// the ciphertext. Throws InvalidDataError when the container is too short or does not
// authenticate, FileError when it cannot be read or the plaintext cannot be written.
QString open_rqel_file(platform::InputFile& file, const RqelHead& head,
                       const platform::SecureBytes& file_key, const QString& output,
                       const platform::Work& work);

// Reads the container back without writing anything: its layout (a length field that a key
// can have, every field where the layout puts it) and, with `seal`, the bytes before the nonce
// as written and the tag under the file key. Throws InvalidDataError with the reason, FileError
// when it cannot be read.
void check_rqel_file(platform::InputFile& file, const RqelSeal* seal, const platform::Work& work);

}  // namespace kessvane::keys
