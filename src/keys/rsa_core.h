#pragma once

#include <QString>

#include "platform/pkey.h"

namespace kessvane::platform {
class Work;
}

namespace kessvane::keys {

// RSA mode itself: the operations take values (paths and keys already loaded), report to
// `work`, ask nothing and show nothing, and may run on a worker thread. The dialogs and boxes
// around them are in rsa_encryptor.h and rsa_decryptor.h; kessvane-cli calls these directly.

// Where a source is sealed to: "<source>.rqel".
QString rqel_path_for(const QString& source);
// Where a container decrypts to: ".rqel" (any letter case) stripped, else ".dec" appended.
QString rsa_output_path(const QString& container_path);

struct RqelEncryptRequest {
    QString source;
    QString output;
    EVP_PKEY* recipient = nullptr;  // a public key that passed load_recipient_key
    bool read_back = false;         // read the written container back and authenticate it
};

enum class RqelEncryptOutcome {
    Encrypted,       // the container is committed (and, when asked, read back intact)
    ReadBackFailed,  // it is committed, but what is on disk did not read back as written
};

struct RqelEncryptResult {
    RqelEncryptOutcome outcome = RqelEncryptOutcome::Encrypted;
    QString output;
    QString reason;  // ReadBackFailed: why
};

// Seals the source for the recipient. FileError, Error or CancelledError leave no output.
RqelEncryptResult encrypt_for_recipient(const RqelEncryptRequest& request,
                                        const platform::Work& work);

enum class RqelDecryptOutcome {
    Decrypted,    // the plaintext is committed under `output`
    KeyMismatch,  // the file key does not unwrap: sealed for another key, or its head damaged
    Damaged,      // the key unwrapped but the rest does not hold: too short, or altered
};

struct RqelDecryptResult {
    RqelDecryptOutcome outcome = RqelDecryptOutcome::Decrypted;
    QString output;
    QString ciphertext_digest;  // Decrypted: SHA-256 (hex) of the ciphertext
    QString reason;             // KeyMismatch and Damaged: why, for the error stream or a box
};

// Opens `container` with the own private key; the plaintext takes the name `output` only once
// it authenticates, owner-only. Whether `output` may be replaced is the caller's question.
// FileError and CancelledError leave no output.
RqelDecryptResult decrypt_for_owner(const QString& container, const QString& output,
                                    EVP_PKEY* private_key, const platform::Work& work);

}  // namespace kessvane::keys
