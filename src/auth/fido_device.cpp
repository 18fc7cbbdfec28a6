/*
 * Drives FIDO2 security keys through libfido2: it opens the attached keys, creates a credential on
 * one, and later has the key derive a 32-byte secret from that credential and a salt. The caller
 * must keep the credential ID that creation returns, because both the probe for a credential and
 * the derivation name it. Requests that wait for a touch run beside a watcher thread so that they
 * can be stopped, and a status the key returns for them becomes a KeyError.
 */
#include "auth/fido_device.h"

#include <fido.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/crypto.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr std::size_t MAX_DEVICES = 64;
// How often the watcher looks at `stop`; a finished call may wait about this long for the watcher
// to be joined.
constexpr auto STOP_POLL = std::chrono::milliseconds(50);

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// Owns one libfido2 object and frees it on every exit, including when a require_fido halfway
// through the setup throws. A failed allocation throws in the constructor, so p is not null
// afterwards.
template <typename T, void (*Free)(T**)>
struct Freed {
    T* p;
    explicit Freed(T* ptr) : p(ptr) {
        if (!p) throw platform::Error(u"libfido2: out of memory"_s);
    }
    ~Freed() { Free(&p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
};
using Cred = Freed<fido_cred_t, fido_cred_free>;
using Assert = Freed<fido_assert_t, fido_assert_free>;
using CborInfo = Freed<fido_cbor_info_t, fido_cbor_info_free>;

// A PIN as libfido2 takes it (UTF-8), wiped when done.
class PinText {
public:
    explicit PinText(const std::optional<QString>& pin) {
        if (pin) text_ = pin->toStdString();
        has_ = pin.has_value();
    }
    ~PinText() { platform::wipe(text_); }
    PinText(const PinText&) = delete;
    PinText& operator=(const PinText&) = delete;
    // No PIN gives nullptr, while an empty PIN gives a pointer to an empty string. The pointer
    // belongs to text_, so this object must outlive the call that uses it.
    const char* get() const { return has_ ? text_.c_str() : nullptr; }

private:
    std::string text_;
    bool has_ = false;
};

// Turns a libfido2 status into a failure kind and a text for the person. The number after the text
// is the PIN tries left, -1 when unknown or beside the point, and the raw status comes last. Some
// PIN cases ask the key for that count, so `dev` must still be open.
KeyError key_error(const FidoDevice& dev, int r) {
    switch (r) {
        case FIDO_ERR_NO_CREDENTIALS:
            return {KeyFailure::NoCredential, u"このセキュリティキーは登録されていません。"_s, -1,
                    r};
        case FIDO_ERR_PIN_REQUIRED:
            return {KeyFailure::PinRequired, u"このセキュリティキーには PIN が必要です。"_s, -1, r};
        case FIDO_ERR_PIN_INVALID:
        case FIDO_ERR_PIN_AUTH_INVALID: {
            const int left = key_pin_retries(dev);
            // With 5 tries left the text names the 5; when the count could not be read, left is -1
            // and the text goes without a number.
            return {
                KeyFailure::PinInvalid,
                left >= 0 ? u"PIN が違います（残り %1 回）。"_s.arg(left) : u"PIN が違います。"_s,
                left, r};
        }
        case FIDO_ERR_PIN_BLOCKED:
            return {KeyFailure::PinBlocked,
                    u"PIN を間違えすぎたため、このセキュリティキーはロックされています。"
                    u"キーを初期化するまで使えません。"_s,
                    0, r};
        case FIDO_ERR_PIN_AUTH_BLOCKED:
            return {KeyFailure::PinAuthBlocked,
                    u"PIN を続けて 3 回間違えました。キーを一度抜いて差し直してから、"
                    u"もう一度お試しください。"_s,
                    key_pin_retries(dev), r};
        case FIDO_ERR_OPERATION_DENIED:
            return {KeyFailure::TouchDenied, u"セキュリティキーでの操作が拒否されました。"_s, -1,
                    r};
        case FIDO_ERR_USER_ACTION_TIMEOUT:
        case FIDO_ERR_ACTION_TIMEOUT:
            return {KeyFailure::TouchTimeout,
                    u"セキュリティキーに触れないまま時間切れになりました。"_s, -1, r};
        case FIDO_ERR_KEEPALIVE_CANCEL:
            return {KeyFailure::Cancelled, u"キャンセルしました。"_s, -1, r};
        case FIDO_ERR_UNSUPPORTED_EXTENSION:
        case FIDO_ERR_UNSUPPORTED_OPTION:
            return {KeyFailure::Unsupported,
                    u"このセキュリティキーは hmac-secret 拡張に対応していないため使えません。"_s,
                    -1, r};
        default:
            return {KeyFailure::Other,
                    u"セキュリティキーとの通信に失敗しました（%1）。"_s.arg(
                        QString::fromUtf8(fido_strerr(r))),
                    -1, r};
    }
}

void require_fido(int r, const char* what) {
    if (r != FIDO_OK)
        throw platform::Error(
            u"libfido2 %1: %2"_s.arg(QString::fromLatin1(what), QString::fromUtf8(fido_strerr(r))));
}

// Runs a call that waits for a touch; `stop` turning true while it waits tells the key to stop.
int while_touch_awaited(const FidoDevice& dev, const StopAsked& stop,
                        const std::function<int()>& call) {
    if (!stop) return call();
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
    std::jthread watch([&] {
        while (!done) {
            if (stop()) {
                stopped = true;
                // The calling thread is blocked inside call(), so the cancel has to come from this
                // one.
                fido_dev_cancel(dev.get());
                return;
            }
            std::this_thread::sleep_for(STOP_POLL);
        }
    });
    int r = call();
    // Must come before the join: a watcher that is never asked to stop leaves its loop only
    // through this flag.
    done = true;
    watch.join();
    // After a stop, whatever error the call ended with is reported as a cancel, not as a
    // communication failure. A call that succeeded before the cancel reached the key keeps its
    // FIDO_OK and its result.
    if (stopped && r != FIDO_OK) r = FIDO_ERR_KEEPALIVE_CANCEL;
    return r;
}

void set_common(fido_assert_t* a, const QString& rp_id, const QByteArray& credential_id) {
    // Nothing here verifies the assertion's signature, so the hash stands for no real client data
    // and need not be kept.
    const QByteArray hash = platform::random_bytes(32);
    const std::string rp = rp_id.toStdString();
    require_fido(fido_assert_set_clientdata_hash(a, bytes(hash), 32), "clientdata hash");
    require_fido(fido_assert_set_rp(a, rp.c_str()), "rp");
    // The credential is not stored as a discoverable one, so the key has to be told its ID.
    require_fido(fido_assert_allow_cred(a, bytes(credential_id),
                                        static_cast<std::size_t>(credential_id.size())),
                 "allow list");
}

}  // namespace

FidoDevice::~FidoDevice() {
    if (dev_) {
        fido_dev_close(dev_);
        fido_dev_free(&dev_);
    }
}

FidoDevice& FidoDevice::operator=(FidoDevice&& other) noexcept {
    if (this != &other) {
        // Takes over the old handle and closes it at the end of this block. Clearing other.dev_
        // below keeps the moved handle from being closed twice.
        FidoDevice gone(dev_);
        dev_ = other.dev_;
        other.dev_ = nullptr;
    }
    return *this;
}

DeviceLister system_devices() {
    return [] {
        // libfido2 has to be initialised before its other functions are used, so each listing does
        // it first.
        fido_init(0);
        std::vector<FidoDevice> found;
        fido_dev_info_t* list = fido_dev_info_new(MAX_DEVICES);
        if (!list) return found;
        std::size_t count = 0;
        if (fido_dev_info_manifest(list, MAX_DEVICES, &count) == FIDO_OK) {
            for (std::size_t i = 0; i < count; ++i) {
                const fido_dev_info_t* info = fido_dev_info_ptr(list, i);
                fido_dev_t* dev = fido_dev_new();
                if (!dev) continue;
                // A key that will not open is left out and the listing goes on. Its handle was
                // never opened, so it is freed without a close.
                if (fido_dev_open(dev, fido_dev_info_path(info)) != FIDO_OK) {
                    fido_dev_free(&dev);
                    continue;
                }
                found.emplace_back(dev);
            }
        }
        // Takes the size given to fido_dev_info_new, not the number of keys found.
        fido_dev_info_free(&list, MAX_DEVICES);
        return found;
    };
}

bool key_has_pin(const FidoDevice& dev) {
    return fido_dev_has_pin(dev.get());
}

bool key_supports_hmac_secret(const FidoDevice& dev) {
    const CborInfo info(fido_cbor_info_new());
    // A key whose info cannot be read counts as lacking the extension, so make_key_credential
    // reports it as Unsupported.
    if (fido_dev_get_cbor_info(dev.get(), info.p) != FIDO_OK) return false;
    char** ext = fido_cbor_info_extensions_ptr(info.p);
    for (std::size_t i = 0; i < fido_cbor_info_extensions_len(info.p); ++i) {
        if (std::strcmp(ext[i], "hmac-secret") == 0) return true;
    }
    return false;
}

int key_pin_retries(const FidoDevice& dev) {
    int retries = -1;
    if (fido_dev_get_retry_count(dev.get(), &retries) != FIDO_OK) return -1;
    return retries;
}

QByteArray make_key_credential(const FidoDevice& dev, const QString& rp_id,
                               const QByteArray& user_id, const std::optional<QString>& pin,
                               const StopAsked& stop) {
    // Checked first, so that nobody is asked to touch a key that could not give a secret later.
    if (!key_supports_hmac_secret(dev)) throw key_error(dev, FIDO_ERR_UNSUPPORTED_EXTENSION);
    const Cred cred(fido_cred_new());
    const QByteArray hash = platform::random_bytes(32);
    const std::string rp = rp_id.toStdString();
    require_fido(fido_cred_set_type(cred.p, COSE_ES256), "type");
    require_fido(fido_cred_set_clientdata_hash(cred.p, bytes(hash), 32), "clientdata hash");
    require_fido(fido_cred_set_rp(cred.p, rp.c_str(), "Kessvane"), "rp");
    require_fido(
        fido_cred_set_user(cred.p, bytes(user_id), static_cast<std::size_t>(user_id.size()),
                           "kessvane", "Kessvane", nullptr),
        "user");
    // Asks for a credential the key cannot find by the relying party alone; whoever loses the ID
    // can no longer use it.
    require_fido(fido_cred_set_rk(cred.p, FIDO_OPT_FALSE), "rk");
    require_fido(fido_cred_set_extensions(cred.p, FIDO_EXT_HMAC_SECRET), "extensions");
    // The credential ID is needed to use the credential, whether or not a PIN was given.
    if (fido_dev_supports_cred_prot(dev.get()))
        require_fido(fido_cred_set_prot(cred.p, FIDO_CRED_PROT_UV_OPTIONAL_WITH_ID), "credProtect");
    const PinText pin_text(pin);
    const int r = while_touch_awaited(
        dev, stop, [&] { return fido_dev_make_cred(dev.get(), cred.p, pin_text.get()); });
    if (r != FIDO_OK) throw key_error(dev, r);
    const unsigned char* id = fido_cred_id_ptr(cred.p);
    const std::size_t len = fido_cred_id_len(cred.p);
    // Success without an ID is still a failure, since the credential could never be named again;
    // this status lands in key_error's default case.
    if (!id || len == 0) throw key_error(dev, FIDO_ERR_INVALID_CBOR);
    // QByteArray copies the bytes, which `cred` frees on return.
    return {reinterpret_cast<const char*>(id), static_cast<qsizetype>(len)};
}

bool key_holds_credential(const FidoDevice& dev, const QString& rp_id,
                          const QByteArray& credential_id) {
    const Assert a(fido_assert_new());
    set_common(a.p, rp_id, credential_id);
    // With user presence off the key answers without a touch, so keys can be probed without
    // troubling the person.
    require_fido(fido_assert_set_up(a.p, FIDO_OPT_FALSE), "up");
    // Every error reads as "not held", a broken connection as much as a missing credential.
    return fido_dev_get_assert(dev.get(), a.p, nullptr) == FIDO_OK;
}

platform::SecureBytes key_hmac_secret(const FidoDevice& dev, const QString& rp_id,
                                      const QByteArray& credential_id, const QByteArray& salt,
                                      const std::optional<QString>& pin, const StopAsked& stop) {
    const Assert a(fido_assert_new());
    set_common(a.p, rp_id, credential_id);
    require_fido(fido_assert_set_extensions(a.p, FIDO_EXT_HMAC_SECRET), "extensions");
    // The same credential and salt give the same secret again, provided the PIN is given or left
    // out as before: CTAP 2.1 keys hold separate secrets for use with and without user
    // verification.
    require_fido(fido_assert_set_hmac_salt(a.p, bytes(salt), static_cast<std::size_t>(salt.size())),
                 "hmac salt");
    const PinText pin_text(pin);
    const int r = while_touch_awaited(
        dev, stop, [&] { return fido_dev_get_assert(dev.get(), a.p, pin_text.get()); });
    if (r != FIDO_OK) throw key_error(dev, r);
    // A key that ignored the extension returns no secret, length 0, and is refused here. So is the
    // 64-byte answer to a 64-byte salt, which means callers have to pass 32 bytes.
    if (fido_assert_count(a.p) != 1 || fido_assert_hmac_secret_len(a.p, 0) != 32)
        throw key_error(dev, FIDO_ERR_UNSUPPORTED_EXTENSION);
    return {fido_assert_hmac_secret_ptr(a.p, 0), 32};
}

}  // namespace kessvane::auth
