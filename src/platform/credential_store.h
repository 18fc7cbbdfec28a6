#pragma once

#include <QString>
#include <optional>

namespace kessvane::platform {

// One secret text in the operating system's credential store.
// Each call throws CredentialStoreError when the store cannot serve it;
// a missing entry is not an error (read() gives nothing, remove() does nothing).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual std::optional<QString> read() = 0;
    virtual void write(const QString& secret) = 0;
    virtual void remove() = 0;
};

}  // namespace kessvane::platform
