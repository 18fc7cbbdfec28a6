#include "auth/master_password_manager.h"

#include "platform/crypto.h"
#include "platform/secure_bytes.h"

namespace kessvane::auth {

void set_master_password(platform::CredentialStore& store, const QString& password) {
    store.write(password);
}

bool is_master_password_empty(platform::CredentialStore& store) {
    std::optional<QString> stored = store.read();
    if (!stored) return true;
    platform::wipe(*stored);
    return false;
}

bool verify_master_password(platform::CredentialStore& store, const QString& input_password) {
    std::optional<QString> stored = store.read();
    if (!stored) return false;
    QByteArray stored_utf8 = stored->toUtf8();
    platform::wipe(*stored);
    QByteArray input_utf8 = input_password.toUtf8();
    // Digests have one length whatever the texts are, so the comparison leaks nothing.
    QByteArray stored_digest = platform::sha256(stored_utf8);
    QByteArray input_digest = platform::sha256(input_utf8);
    platform::wipe(stored_utf8);
    platform::wipe(input_utf8);
    const bool same = platform::equal_constant_time(stored_digest, input_digest);
    // An unsalted digest of a password is as good as the password to a guesser.
    platform::wipe(stored_digest);
    platform::wipe(input_digest);
    return same;
}

void delete_master_password_entry(platform::CredentialStore& store) {
    store.remove();
}

}  // namespace kessvane::auth
