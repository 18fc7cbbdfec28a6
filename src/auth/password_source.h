#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "auth/conversation.h"
#include "auth/source_password.h"

namespace kessvane::auth {

// What a source found in its first phase: the card on the reader, the key plugged in. Only the
// source that made it knows what it holds.
class SourcePresence {
public:
    virtual ~SourcePresence() = default;
};

// A place a file password comes from other than the keyboard: an IC card, a security key. It
// works in two phases, the same for the window and the command line:
//
//   detect(stop)             → presence   waits, asking nothing and spending nothing (no PIN
//                                         try, no touch), until the source can be asked
//   unlock(presence, talk)   → password   asks through one Conversation: what to do now, the
//                                         PIN, a confirmation, and waits for a touch
//
// A new source is one class and one line in password_sources() (password_sources.cpp).
class PasswordSource {
public:
    virtual ~PasswordSource() = default;

    // Runs on any thread; nothing once `stop` has been asked. Throws Error with the text
    // to show when the source cannot be asked at all (nothing enrolled, no key plugged in in time).
    virtual std::unique_ptr<SourcePresence> detect(std::stop_token stop) = 0;
    // Runs on the thread of `talk`'s prompts. Nothing when the person cancelled or the PIN was
    // refused after a box; throws Error with the text to show.
    virtual std::optional<SourcePassword> unlock(SourcePresence& presence, Conversation& talk) = 0;
};

}  // namespace kessvane::auth
