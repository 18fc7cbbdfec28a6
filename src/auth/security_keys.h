#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "auth/conversation.h"
#include "auth/fido_device.h"
#include "auth/key_slots.h"
#include "auth/source_password.h"
#include "platform/context.h"

namespace kessvane::auth {

// The security keys of this user as a password source. A random secret is made at enrolment;
// its recovery code is the password containers receive, and each enrolled key holds the secret
// wrapped under its hmac-secret (key_slots.h). So a container sealed through a key is an
// ordinary password container: any enrolled key opens it, and so does the code, typed.
//
// Removing a key makes a new secret, and a new recovery code, for the containers made from then
// on: the removed key, even with an older copy of the slot file, opens none of them. Containers
// made before still open with the keys that stay (the earlier secrets are kept under the new
// one), and with the removed key together with an older copy of the slot file, until they are
// sealed again with the new secret (reseal.h).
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

using KeyConversation = Conversation;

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

    // Whether a removal has replaced the secret (containers made before may want re-sealing).
    bool has_earlier_secrets() const;

    // The first enrolment: a new secret, the first key, a second one when the person agrees,
    // then the recovery code shown once. False when the person stopped it (nothing saved).
    bool enroll(KeyConversation& talk);
    // One key more, allowed by an enrolled key or, when `recovery_code` is given, by the code.
    // With the code and no slots at all (every key lost, another computer), the slots start
    // anew for the same secret.
    bool add(KeyConversation& talk, const std::optional<QString>& recovery_code);
    // Takes back the key whose credential is `credential_id` (EnrolledKey::credential_id): a new
    // secret for the keys that stay, each of them plugged in and touched in turn, the earlier
    // secrets kept under it, and its recovery code shown once. The last key is only forgotten
    // (there is no key left to hold a new secret). False when the person stopped it (nothing
    // changed).
    bool remove(const QByteArray& credential_id, KeyConversation& talk);

    // An enrolled key plugged in, found by the probe that asks nothing of it.
    struct FoundKey {
        KeySlotFile file;  // as read when the key was found; no keys: nothing enrolled
        FidoDevice device;
        int index = -1;  // its slot
    };
    // Waits for an enrolled key, looking every `poll`, at most `wait_for_key`; no PIN, no touch.
    // Nothing once `stop` has been asked. Found at once with no key when nothing is
    // enrolled (unlock says how to enrol, in the words of the front end that asks).
    std::optional<FoundKey> detect(std::stop_token stop) const;
    // The passwords from the key found: the current one for new containers, and those of
    // containers made before a removal. Nothing when the person cancelled the PIN.
    std::optional<SourcePassword> unlock(FoundKey& found, KeyConversation& talk);
    // Both at once, saying through `talk` when to plug the key in.
    std::optional<SourcePassword> unlock(KeyConversation& talk);

private:
    // A slot opened with its key.
    struct Opened {
        int index = 0;
        platform::SecureBytes secret;
        platform::SecureBytes hmac;  // the key's hmac-secret for the slot's salt
    };
    KeySlotFile load() const;
    FidoDevice wait_for(KeyConversation& talk, const QString& ask,
                        const std::function<bool(const FidoDevice&)>& fits) const;
    std::optional<int> find_slot(const KeySlotFile& file, const FidoDevice& dev,
                                 const std::function<bool(int)>& allowed = {}) const;
    // The secret of one of the slots `allowed` lets through, from the key plugged in that holds
    // it (PIN and touch); nothing when the PIN prompt was cancelled.
    std::optional<Opened> open_slot(KeyConversation& talk, const KeySlotFile& file,
                                    const std::function<bool(int)>& allowed,
                                    const QString& ask) const;
    std::optional<Opened> open_found(KeyConversation& talk, const KeySlotFile& file,
                                     const FidoDevice& dev, int index) const;
    // Enrols the key the person plugs in (one that holds none of `file`'s credentials) for
    // `secret`; false when the PIN prompt was cancelled or a key without PIN was declined.
    bool enroll_one(KeyConversation& talk, KeySlotFile& file, const platform::SecureBytes& secret,
                    const QString& ask) const;

    SecurityKeyOptions options_;
};

// Texts shown by the window and the command line.
QString no_enrolled_key_text(const platform::Context& ctx);  // nothing enrolled yet
QString enrolled_key_absent_text();                          // enrolled: what to plug in
QString touch_key_text();
// The question before a key is removed: what removal does and does not do, and how the front
// end of `ctx` re-seals.
QString remove_key_question(const platform::Context& ctx, const QString& name, bool last);
// Said when a key without a PIN is about to be enrolled.
QString key_without_pin_question();

}  // namespace kessvane::auth
