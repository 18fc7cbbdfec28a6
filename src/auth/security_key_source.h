#pragma once

#include "auth/password_sources.h"
#include "auth/security_keys.h"

namespace kessvane::auth {

// The enrolled security keys as a password source: detect finds the plugged-in key that holds
// an enrolled credential (a probe that asks nothing of it); unlock asks its PIN when it was
// enrolled with one and waits for the touch.
class SecurityKeySource : public PasswordSource {
public:
    explicit SecurityKeySource(SecurityKeyOptions options = {});

    std::unique_ptr<SourcePresence> detect(std::stop_token stop) override;
    std::optional<SourcePassword> unlock(SourcePresence& presence, Conversation& talk) override;

private:
    SecurityKeys keys_;
};

// Its entry in password_sources().
PasswordSourceKind security_key_source_kind();

}  // namespace kessvane::auth
