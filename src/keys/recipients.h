#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace kessvane::keys {

// The public keys a file can be encrypted for: the own one and the trusted ones.

struct PublicKeyEntry {
    QString name;  // "自分の公開鍵" or "Trusted: " and the trusted_label of the file name
    QString path;
    bool own = false;
};
// The own public key when it exists, then the trusted folder's ".pem" files in listing order.
// The trusted folder is only read here, never created.
std::vector<PublicKeyEntry> list_available_public_keys();

// The key file that `identity` names among the known keys: "self" for the own key, a trusted
// key's file name with or without its ".pem", or a key's SHA-256 fingerprint as the key list
// and the import show it (whole, or its first 16 hex digits or more; colons, blanks and letter
// case do not matter). Nothing when no known key answers to it, or a fingerprint's digits fit
// more than one key. What the window shows is never matched: its wording may change.
std::optional<QString> find_known_recipient(const QString& identity);

}  // namespace kessvane::keys
