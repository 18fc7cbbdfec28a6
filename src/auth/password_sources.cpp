/*
 * Lists the password sources once, on first use, and finds one by its exact id.
 */
#include "auth/password_sources.h"

#include "auth/ic_card_source.h"
#include "auth/security_key_source.h"

namespace kessvane::auth {

const std::vector<PasswordSourceKind>& password_sources() {
    static const std::vector<PasswordSourceKind> sources{
        ic_card_source_kind(),
        security_key_source_kind(),
    };
    return sources;
}

const PasswordSourceKind* find_password_source(const QString& id) {
    for (const PasswordSourceKind& kind : password_sources()) {
        // The pointer stays valid because the static list never changes once built.
        if (kind.id == id) return &kind;
    }
    return nullptr;
}

}  // namespace kessvane::auth
