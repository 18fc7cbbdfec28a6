/*
 * Holds one optional secret in memory; each operation checks the failure switch first, so a
 * refused write or remove leaves the secret as it was.
 */
#include "support/memory_store.h"

#include "platform/errors.h"

namespace kessvane {

using namespace kessvane::platform;

namespace {
void check(bool fail) {
    if (fail) throw CredentialStoreError(QStringLiteral("credential store unavailable"));
}
}  // namespace

std::optional<QString> MemoryStore::read() {
    check(fail);
    return secret;
}

void MemoryStore::write(const QString& value) {
    check(fail);
    secret = value;
}

void MemoryStore::remove() {
    check(fail);
    secret.reset();
}

}  // namespace kessvane
