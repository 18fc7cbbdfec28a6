#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/context.h"
#include "platform/prompts.h"

namespace kessvane::auth {

// How a password source, and the management of its keys, talks to the person: what to do now
// (plug in, touch), what it asks (a PIN, a yes or no), and a secret it shows once (a recovery
// code). The window and the command line each fill in their own ways; whatever is left empty
// goes through ctx.prompts. Waits (for a key, for its touch) run on ctx.runner.
struct Conversation {
    const platform::Context& ctx;
    // A line about what to do now; none by default.
    std::function<void(const QString& line)> say;
    // A PIN or the like, typed unseen; nothing when the person cancels.
    std::function<std::optional<QString>(const QString& prompt)> ask_pin;
    // A secret shown once, which the person must write down: the recovery code. True once the
    // person has it; false when they did not confirm it, and then nothing it would open is
    // saved. Throws when it cannot be shown safely: it never goes to a log or a file not asked
    // for.
    std::function<bool(const QString& code)> show_code;

    void tell(const QString& line) const;
    std::optional<QString> pin(const QString& title, const QString& prompt) const;
    bool confirm(const QString& title, const QString& question,
                 platform::DefaultAnswer default_answer) const;
    bool show_once(const QString& code) const;
};

// The text that goes with a recovery code shown once.
QString recovery_code_notice(const QString& code);

}  // namespace kessvane::auth
