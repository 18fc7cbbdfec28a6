#pragma once

#include "auth/password_source.h"
#include "auth/security_keys.h"

namespace kessvane::auth {

// The enrolled security keys as a password source: switched on in the window, it unlocks once
// (probe, PIN, touch) and fills the password field with the recovery code the containers use.
// start() throws what went wrong; take_one() shows it in an error box and gives nothing.
class SecurityKeySource : public PasswordSource {
public:
    explicit SecurityKeySource(SecurityKeyOptions options = {});

    void start(const platform::Context& ctx, Deliver deliver) override;
    void stop() override {}
    std::optional<QString> take_one(const platform::Context& ctx,
                                    const std::atomic<bool>& keep_waiting) override;

    bool works_in_start() const override { return true; }
    // Where "touch the key" and "plug in the key" go.
    void set_say(std::function<void(const QString&)> say) override { say_ = std::move(say); }
    // Where the PIN comes from instead of a prompt (the command line's --pin-stdin).
    void set_pin_reader(std::function<std::optional<QString>(const QString&)> read) {
        read_pin_ = std::move(read);
    }

private:
    SecurityKeys keys_;
    std::function<void(const QString&)> say_;
    std::function<std::optional<QString>(const QString&)> read_pin_;
};

// Its entry in password_sources().
PasswordSourceKind security_key_source_kind();

}  // namespace kessvane::auth
