#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/secure_bytes.h"

struct fido_dev;

namespace kessvane::auth {

// A security key reached through libfido2, opened; closed and freed with the object.
class FidoDevice {
public:
    // Takes over an opened device (nullptr is allowed and gives an empty object).
    explicit FidoDevice(fido_dev* opened = nullptr) : dev_(opened) {}
    ~FidoDevice();
    FidoDevice(FidoDevice&& other) noexcept : dev_(other.dev_) { other.dev_ = nullptr; }
    FidoDevice& operator=(FidoDevice&& other) noexcept;
    FidoDevice(const FidoDevice&) = delete;
    FidoDevice& operator=(const FidoDevice&) = delete;

    fido_dev* get() const { return dev_; }
    explicit operator bool() const { return dev_ != nullptr; }

private:
    fido_dev* dev_;
};

// The keys plugged in now, opened. The program's own looks at every FIDO device of the system;
// tests hand out keys of their own.
using DeviceLister = std::function<std::vector<FidoDevice>()>;
DeviceLister system_devices();

// What went wrong in a call to a key, as the person at the key meets it.
enum class KeyFailure {
    NoCredential,    // this key does not hold the credential
    PinRequired,     // the key has a PIN and the operation needs it
    PinInvalid,      // wrong PIN (`retries` left)
    PinBlocked,      // no PIN tries left: the key must be reset
    PinAuthBlocked,  // three wrong PINs in a row: unplug and plug in again
    TouchDenied,     // the touch was refused
    TouchTimeout,    // nobody touched the key in time
    Unsupported,     // the key cannot give a secret (no hmac-secret)
    Cancelled,       // stopped on our side
    Other,           // anything else libfido2 reports (`code`)
};

class KeyError : public platform::Error {
public:
    KeyError(KeyFailure failure, const QString& message, int retries = -1, int code = 0)
        : Error(message), failure_(failure), retries_(retries), code_(code) {}
    KeyFailure failure() const { return failure_; }
    int retries() const { return retries_; }  // PIN tries left; -1 when not known
    int code() const { return code_; }        // libfido2's status

private:
    KeyFailure failure_;
    int retries_;
    int code_;
};

// What the key has and can do, read without a touch.
bool key_has_pin(const FidoDevice& dev);
bool key_supports_hmac_secret(const FidoDevice& dev);
// PIN tries left (spends none); -1 when the key does not say.
int key_pin_retries(const FidoDevice& dev);

// The cancel flag of a call that waits for a touch: polled while the call waits, and when it
// turns true the key is told to stop.
using StopAsked = std::function<bool()>;

// A new non-resident credential for `rp_id` with the hmac-secret extension (one touch, and the
// PIN when the key has one). Its credential ID.
QByteArray make_key_credential(const FidoDevice& dev, const QString& rp_id,
                               const QByteArray& user_id, const std::optional<QString>& pin,
                               const StopAsked& stop);

// Whether `dev` holds `credential_id` for `rp_id`: an assertion that asks for no touch and no
// PIN, so it spends no try and the key does not blink.
bool key_holds_credential(const FidoDevice& dev, const QString& rp_id,
                          const QByteArray& credential_id);

// The key's hmac-secret for `salt` (32 bytes) under the credential: one touch, and with `pin`
// the value that needs user verification (another value than without).
platform::SecureBytes key_hmac_secret(const FidoDevice& dev, const QString& rp_id,
                                      const QByteArray& credential_id, const QByteArray& salt,
                                      const std::optional<QString>& pin, const StopAsked& stop);

}  // namespace kessvane::auth
