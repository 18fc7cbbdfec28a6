#pragma once

// A software FIDO2 security key for tests. It lives in the test process and
// answers the real libfido2 through libfido2's custom I/O hooks: libfido2 writes
// 64-byte CTAPHID reports to it and reads its replies, exactly as it would talk
// to a key on USB. Nothing here touches a real device or the file system.
//
// What it is:
//   - CTAPHID: INIT (channel allocation), CBOR, PING, CANCEL, ERROR replies and a
//     KEEPALIVE "touch needed" before every touch; MSG (U2F) is refused, and the
//     INIT reply says so (no U2F fallback).
//   - CTAP2 (versions ["FIDO_2_0"]): getInfo, clientPIN (getPINRetries,
//     getKeyAgreement, setPIN, changePIN, getPINToken), makeCredential and
//     getAssertion with the "hmac-secret" and "credProtect" extensions, PIN/UV
//     auth protocols 1 and 2 (which ones getInfo lists is a constructor option).
//   - Non-resident ES256 credentials only (options rk:false). A credential ID is
//     the credential's private key sealed with AES-256-GCM under a key derived
//     from the device secret, bound to the relying party's ID hash, so the
//     authenticator keeps no per-credential state: the same device secret
//     recognises its own credentials, another secret answers NO_CREDENTIALS.
//   - hmac-secret outputs come from HMAC-SHA-256 with a per-credential
//     CredRandom derived from the device secret; the value with user
//     verification (a PIN token) differs from the one without. No output is
//     given when the platform asks for no user presence (up=false).
//   - PIN: 8 retries; a wrong PIN spends one; three wrong in a row give
//     PIN_AUTH_BLOCKED until power_cycle(); no retries left gives PIN_BLOCKED.
//     Only a truncated SHA-256 of the PIN is kept, never the PIN.
//   - Attestation: "packed" self-attestation (signed by the new credential's
//     own key, no certificate), which fido_cred_verify_self() accepts.
//   - No built-in user verification, no resident keys, no reset, no
//     getNextAssertion, no credential management, no enterprise attestation.
//
// How to use it (the seam product code takes is "something that hands out an
// opened fido_dev_t*"):
//
//     kessvane::testing::SoftAuthenticator key(secret);      // 16+ byte secret
//     key.set_touch(kessvane::testing::Touch::Given);
//     fido_dev_t* dev = kessvane::testing::open_soft_device(key);
//     ... any libfido2 client call on dev ...
//     fido_dev_close(dev); fido_dev_free(&dev);
//
// or the RAII form `SoftDevice dev(key); fido_dev_make_cred(dev.get(), ...)`.
// A factory for product code is then simply
//     [&key] { return kessvane::testing::open_soft_device(key); }
//
// Threading: one authenticator may serve several opened fido_dev_t, from
// several threads; commands are processed one at a time, each entirely within
// libfido2's write of its last report. The accessors are safe to call from any
// thread, also from inside the touch callback. The touch callback runs on the
// thread that is inside the libfido2 call, while the command waits for it,
// like a key blinking until it is touched. A fido_dev_cancel() from another
// thread waits until the touch callback has answered and then changes nothing:
// to test a cancelled touch, let the callback answer Denied or Timeout.
//
// Lifetime: an opened fido_dev_t keeps the authenticator's state alive, so
// closing a device after the SoftAuthenticator is gone is safe; the touch
// callback, though, is the caller's and must stay valid while devices are used.
//
// libfido2's debug log (FIDO_DEBUG=1) is only switched on by fido_init(), which
// the caller makes, as product code does; open_soft_device() never calls it.

#include <fido.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kessvane::testing {

// A device secret of 32 bytes of `fill`: each value makes another key.
inline std::array<std::uint8_t, 32> device_secret(std::uint8_t fill) {
    std::array<std::uint8_t, 32> s{};
    s.fill(fill);
    return s;
}

// What the person does when the key blinks.
enum class Touch {
    Given,    // touched: the operation goes on
    Denied,   // refused: CTAP2_ERR_OPERATION_DENIED (0x27), FIDO_ERR_OPERATION_DENIED
    Timeout,  // nobody came: CTAP2_ERR_USER_ACTION_TIMEOUT (0x2F), FIDO_ERR_USER_ACTION_TIMEOUT
};

class SoftAuthenticator {
public:
    struct Options {
        // PIN/UV auth protocols listed by getInfo, in order. libfido2 1.12 uses
        // protocol 2 whenever it is listed, else 1. Allowed values: 1 and 2.
        std::vector<std::uint8_t> pin_protocols{1};
    };

    // `device_secret` (at least 16 bytes) is the key's identity: every key
    // derived for credentials and hmac-secret comes from it. Throws
    // std::invalid_argument when it is shorter or an option is not supported.
    explicit SoftAuthenticator(std::span<const std::uint8_t> device_secret);
    SoftAuthenticator(std::span<const std::uint8_t> device_secret, Options options);
    ~SoftAuthenticator();

    SoftAuthenticator(const SoftAuthenticator&) = delete;
    SoftAuthenticator& operator=(const SoftAuthenticator&) = delete;

    // Touch: a fixed answer, or a callback asked each time a touch is needed.
    // The default is Touch::Given.
    void set_touch(Touch outcome);
    void set_touch(std::function<Touch()> decide);
    // Touches requested so far (whatever their outcome).
    int touch_count() const;

    // Sets a PIN as if its owner had set it earlier (retries back to 8), so a
    // test can start from a key that already has one. Throws
    // std::invalid_argument outside 4..63 bytes.
    void set_pin(std::string_view pin);
    bool pin_set() const;
    int pin_retries() const;
    // getPINToken requests received so far, answered or refused.
    int pin_token_attempts() const;
    // The PIN/UV auth protocol of the last clientPIN command or hmac-secret
    // request that named one; 0 before any.
    int last_pin_protocol() const;

    // As if the key were unplugged and plugged back in: a new key-agreement
    // key and PIN token, and the "three wrong PINs in a row" block lifted.
    // Retries left are kept. Open channels stay usable.
    void power_cycle();

    // Unplugged: reads and writes of opened devices fail (FIDO_ERR_TX/RX)
    // and open_soft_device() returns nullptr, until plugged back in.
    void set_present(bool present);

    // The dummy path under which open_soft_device() finds this key.
    const std::string& path() const;

    struct State;  // shared with opened devices

private:
    std::shared_ptr<State> state_;
    std::string path_;
};

// A new fido_dev_t opened on `authenticator` (fido_dev_new,
// fido_dev_set_io_functions, fido_dev_open), or nullptr when libfido2 refused
// it or the key is unplugged. The caller owns it: fido_dev_close() then
// fido_dev_free(). libfido2's fido_dev_free() does not close; a device freed
// without fido_dev_close() leaks its connection (LeakSanitizer reports it).
fido_dev_t* open_soft_device(SoftAuthenticator& authenticator);

// The same, closed and freed on destruction.
class SoftDevice {
public:
    explicit SoftDevice(SoftAuthenticator& authenticator);
    ~SoftDevice();
    SoftDevice(const SoftDevice&) = delete;
    SoftDevice& operator=(const SoftDevice&) = delete;

    fido_dev_t* get() const { return dev_; }
    explicit operator bool() const { return dev_ != nullptr; }
    // Hands the opened device over; the caller then closes and frees it.
    fido_dev_t* release();

private:
    fido_dev_t* dev_ = nullptr;
};

}  // namespace kessvane::testing
