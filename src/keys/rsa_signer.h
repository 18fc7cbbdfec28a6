#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/context.h"

namespace kessvane::keys {

// Detached signatures (<file>.sig): ask for a file, sign or verify it, report in boxes. A file
// given to the verification is the one the user already chose: its file dialog is skipped.
void sign_current_file(platform::Context& ctx);
void verify_current_file_signature(platform::Context& ctx, const std::optional<QString>& file = {});

// Signs the file with the own private key and writes the Base64 signature beside it. True
// when the signature was written; every outcome is reported in a box.
bool sign_file(platform::Context& ctx, const QString& file_path);
QString get_signature_filename(const QString& file_path);

// One check: true when `pub_pem` (a public or private RSA key in PEM) accepts `sig_raw` over
// the SHA-256 `digest` that the caller computed once; false when the bytes are no RSA key,
// the key is unfit (public_key_flaw) or the signature does not hold.
bool verify_digest_with_pubkey_bytes(const QByteArray& pub_pem, const QByteArray& digest,
                                     const QByteArray& sig_raw);

// The bytes of the own public.pem; nothing when it is missing, unreadable or empty.
std::optional<QByteArray> _load_my_public_key_bytes();

}  // namespace kessvane::keys
