#pragma once

#include "platform/credential_store.h"

namespace kessvane::auth {

// The master-password entry in the operating system's credential store (Secret Service,
// Credential Manager or Keychain through QtKeychain): service "Kessvane", key "master_user".
// QtKeychain works asynchronously; every call here waits for its job in a local event loop,
// so a Qt application object must exist. Store failures throw CredentialStoreError with the
// store's own message; a missing entry reads as nothing and removes as a no-op.
class KeychainStore : public platform::CredentialStore {
public:
    std::optional<QString> read() override;
    void write(const QString& secret) override;
    void remove() override;
};

}  // namespace kessvane::auth
