#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

#include "container/blockchain.h"
#include "platform/crypto.h"
#include "platform/file_kind.h"
#include "platform/secure_bytes.h"

namespace kessvane::platform {
class Work;
}

namespace kessvane::container {

// Layout of a password-mode payload: salt, nonce, ciphertext, tag (the encrypted part), then
// BLOCKCHAIN_HEADER and the chain text.
inline constexpr int SALT_SIZE = 16;
inline constexpr int SEAL_OVERHEAD = SALT_SIZE + platform::GCM_NONCE_SIZE + platform::GCM_TAG_SIZE;
inline constexpr int PBKDF2_ITERATIONS = 100000;

// What sealed a container: its salt and the key derived over it. A read-back check compares
// the salt (which the tag does not cover) and authenticates the rest with the key.
struct SealKey {
    QByteArray salt;
    platform::SecureBytes key;
};

// Whether every character of `password` lies in ISO-8859-1, so that it can be a container's
// password; asked before any work begins, so that a refusal leaves everything as it was.
bool password_convertible(const QString& password);
// Why a password that is not (password_convertible) is refused; it names none of its characters.
QString password_refused_text();

// The password as ISO-8859-1 bytes, one per character. Throws Error with
// password_refused_text() when a character lies outside ISO-8859-1.
QByteArray password_bytes(const QString& password);

// The password's bytes (password_bytes), wiped however the work that uses them ends.
struct PasswordBytes {
    QByteArray bytes;
    explicit PasswordBytes(const QString& password);
    ~PasswordBytes();
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
};

// The bytes of several passwords (the earlier ones a source still opens), wiped as PasswordBytes.
struct PasswordsBytes {
    std::vector<QByteArray> bytes;
    explicit PasswordsBytes(const std::vector<QString>& passwords);
    ~PasswordsBytes();
    PasswordsBytes(const PasswordsBytes&) = delete;
    PasswordsBytes& operator=(const PasswordsBytes&) = delete;
};

// PBKDF2-HMAC-SHA1, 100000 iterations, 32 bytes.
platform::SecureBytes derive_key(const QByteArray& password, const QByteArray& salt);

// Where decryption writes the plaintext: in the container's own folder, its name with the
// container suffix (any letter case) and any ".vqelwav" or ".vqel" inside it replaced by
// "_decrypted"; folders on the way are never renamed. Equal to `container` when the name holds
// neither.
QString decrypted_output_path(const QString& container);

// True for a name that looks like a password-mode container: ".vqel" or ".vqelwav" at its end
// in any letter case. What commands over whole folders go by when they pick their files.
bool has_container_suffix(const QString& path);

}  // namespace kessvane::container
