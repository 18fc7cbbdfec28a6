#pragma once

#include <QString>
#include <optional>

#include "platform/credential_store.h"

namespace kessvane {

using namespace kessvane::platform;

// In-memory credential store for tests, benchmarks and fuzz targets; `fail` makes every call
// throw CredentialStoreError.
class MemoryStore : public CredentialStore {
public:
    std::optional<QString> read() override;
    void write(const QString& secret) override;
    void remove() override;

    std::optional<QString> secret;
    bool fail = false;
};

}  // namespace kessvane
