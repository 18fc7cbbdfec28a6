#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "auth/fido_device.h"
#include "auth/key_slots.h"
#include "platform/context.h"

namespace kessvane::auth {

// The security keys of this user as a password source. One random secret is made at
// enrolment; its recovery code is the password containers receive, and each enrolled key
// holds the secret wrapped under its hmac-secret (key_slots.h). So a container sealed through a
// key is an ordinary password container: either key opens it, and so does the code, typed.
//
// Unlocking finds the plugged-in key that holds an enrolled credential with a probe that needs
// no touch and spends no PIN try, asks the PIN once when that key was enrolled with one, and
// waits for the touch. Every failure is thrown as an Error (KeyError for what the key said)
// whose text is the one to show.
struct SecurityKeyOptions {
    DeviceLister devices = system_devices();
    QString slots_path = key_slots_path();
    QString user;  // the login name the slots are bound to (default: the current user)
    // How long a command waits for a key to be plugged in, looking every `poll`.
    std::chrono::milliseconds wait_for_key{30000};
    std::chrono::milliseconds poll{250};
};

// How the keys talk to the person: what to do now (plug in, touch), and the PIN.
struct KeyConversation {
    const platform::Context& ctx;
    // A line about what to do now; the default shows nothing.
    std::function<void(const QString&)> say;
    // The key's PIN; nothing when the person cancels. The default asks through ctx.prompts.
    std::function<std::optional<QString>(const QString& prompt)> ask_pin;
};

struct EnrolledKey {
    QString name;
    QDateTime enrolled;
    QDateTime last_used;
    bool pin = false;
    QByteArray credential_id;  // what names the key in remove()
};

class SecurityKeys {
public:
    explicit SecurityKeys(SecurityKeyOptions options = {});

    // The enrolled keys, in enrolment order. Throws KeySlotFileError for an unusable file.
    std::vector<EnrolledKey> list() const;

    // The first enrolment: a new secret, the first key, a second one when the person agrees,
    // then the recovery code shown once. False when the person stopped it (nothing saved).
    bool enroll(KeyConversation& talk);
    // One key more, allowed by an enrolled key or, when `recovery_code` is given, by the code.
    // With the code and no slots at all (every key lost, another computer), the slots start
    // anew for the same secret.
    bool add(KeyConversation& talk, const std::optional<QString>& recovery_code);
    // Forgets the key whose credential is `credential_id` (EnrolledKey::credential_id), as the
    // slot file says at that moment.
    void remove(const QByteArray& credential_id);

    // The password of the enrolled secret (its recovery code), from a plugged-in enrolled key.
    // Nothing when the person cancelled the PIN prompt.
    std::optional<QString> unlock(KeyConversation& talk);

private:
    KeySlotFile load() const;
    FidoDevice wait_for(KeyConversation& talk, const QString& ask,
                        const std::function<bool(const FidoDevice&)>& fits) const;
    std::optional<int> find_slot(const KeySlotFile& file, const FidoDevice& dev) const;
    // Enrols the key the person plugs in (one that holds none of `file`'s credentials) for
    // `secret`; false when the PIN prompt was cancelled.
    bool enroll_one(KeyConversation& talk, KeySlotFile& file, const platform::SecureBytes& secret,
                    const QString& ask) const;

    SecurityKeyOptions options_;
};

// Texts shown by the window and the command line.
QString no_enrolled_key_text(const platform::Context& ctx);  // nothing enrolled yet
QString enrolled_key_absent_text();                          // enrolled, but none plugged in
QString recovery_code_notice(const QString& code);
QString touch_key_text();

}  // namespace kessvane::auth
