#pragma once

#include <memory>

#include "auth/felica_listener.h"
#include "auth/password_sources.h"

namespace kessvane::auth {

// The IC card as a password source: a FeliCa card read on a reader (detect), then its PIN
// asked (unlock); the password is derive_ic_password of the two.
class IcCardSource : public PasswordSource {
public:
    using ReaderFactory = std::function<std::shared_ptr<CardReader>()>;

    explicit IcCardSource(ReaderFactory make_reader, FelicaListenerOptions options = {});

    // A new reader each time: one whose wait was given up may still be in its last cycle.
    std::unique_ptr<SourcePresence> detect(std::stop_token stop) override;
    std::optional<SourcePassword> unlock(SourcePresence& presence, Conversation& talk) override;

private:
    ReaderFactory make_reader_;
    FelicaListenerOptions options_;
};

// Its entry in password_sources(), on the system's smart-card service.
PasswordSourceKind ic_card_source_kind();

}  // namespace kessvane::auth
