#pragma once

// AES-256-GCM over whole buffers in one call each way: an oracle beside the program's
// GcmStream, and a way for tests to open a container's encrypted part by hand.

#include <QByteArray>

#include "platform/secure_bytes.h"

namespace kessvane::test {

struct GcmSealed {
    QByteArray ciphertext;
    QByteArray tag;  // platform::GCM_TAG_SIZE bytes
};

// AES-256-GCM without associated data.
GcmSealed aes256_gcm_seal(const platform::SecureBytes& key, const QByteArray& nonce,
                          const QByteArray& plaintext);
// Returns false when the tag does not verify (the plaintext is then left empty).
bool aes256_gcm_open(const platform::SecureBytes& key, const QByteArray& nonce,
                     const QByteArray& ciphertext, const QByteArray& tag, QByteArray& plaintext);

}  // namespace kessvane::test
