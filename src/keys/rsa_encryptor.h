#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "platform/context.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane {

// RSA-mode container (.rqel): a fresh AES-256-GCM file key, wrapped with RSA-OAEP for one
// public key. Layout: 4-byte big-endian length L, wrapped key (L bytes), 12-byte nonce,
// ciphertext (as long as the file), 16-byte tag. No magic, no version, nothing after the tag.

// Both return the output path, or nothing when the user cancelled or the failure was already
// reported in a box; reading the input and writing the output throw Error.
std::optional<QString> encrypt_file_with_dialog(Context& ctx);
std::optional<QString> decrypt_file_with_dialog(Context& ctx,
                                                const std::optional<QString>& file_path = {});

// A sealed container in its three runs of bytes, so that a large file is written without
// first being copied into one buffer.
struct RqelSealed {
    QByteArray head;  // length field, wrapped key, nonce
    QByteArray ciphertext;
    QByteArray tag;

    QByteArray bytes() const { return head + ciphertext + tag; }
    // Replaces `path` atomically; throws Error when it cannot be written.
    void write_to(const QString& path) const;
};

// Asks for the recipient key and builds the container; nothing when no key was chosen.
// `user` and `memo` are not stored: RSA-mode containers carry neither.
std::optional<RqelSealed> encrypt_with_blockchain(Context& ctx, const QByteArray& plaintext,
                                                  const QString& user, const QString& memo,
                                                  QWidget* parent = nullptr);
// Builds the container for a key already loaded.
RqelSealed seal_for_public_key(EVP_PKEY* public_key, const QByteArray& plaintext);

// Opens a container with the own private key; every failure is shown here (nothing back).
std::optional<QByteArray> decrypt_rsa_file(Context& ctx, const QByteArray& data,
                                           const QString& user, const QString& memo);

// The recipient chooser; its boxes belong to `parent`, else to the context's owner.
std::optional<QString> choose_key_dialog(Context& ctx, QWidget* parent = nullptr);

struct PublicKeyEntry {
    QString name;  // "自分の公開鍵" or "Trusted: <file name without extension>"
    QString path;
};
// The own public key when it exists, then the trusted folder's ".pem" files in listing order.
// The trusted folder is only read here, never created.
std::vector<PublicKeyEntry> list_available_public_keys();

// A PEM public key usable for RSA-OAEP; throws Error otherwise.
PKey load_rsa_key(const QString& path);
QByteArray rsa_encrypt_key(const SecureBytes& file_key, EVP_PKEY* public_key);
// Nothing after showing the "wrong key or damaged file" box.
std::optional<SecureBytes> rsa_decrypt_key(Context& ctx, const QByteArray& wrapped,
                                           EVP_PKEY* private_key);
PKey load_private(Context& ctx);

// Where a container decrypts to: ".rqel" stripped, else ".dec" appended.
QString rsa_output_path(const QString& container_path);

}  // namespace kessvane
