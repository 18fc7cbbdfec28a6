/*
 * Emulates a CTAP2 security key in memory, behind the I/O callbacks of a libfido2 device. io_write
 * passes each 64-byte report to State::report, which assembles a message and hands the finished
 * one to dispatch and, for CBOR commands, on to cbor_command; replies land in the connection's
 * queue, where io_read picks them up. Credentials are not stored: the private key travels inside
 * the credential ID, encrypted under a key derived from the device secret. Connections to one
 * authenticator share one State, whose mutex is held while a report is handled. A global registry
 * maps a generated path to that State, so an authenticator must exist before its path is opened.
 */
#include "support/soft_authenticator.h"

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace kessvane::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------
// Protocol constants

namespace hid {
constexpr std::size_t kReportSize = 64;
// The first report of a message spends 7 bytes on its header: 4 for the channel, 1 for the command
// and 2 for the length. That leaves 57 for data.
constexpr std::size_t kInitData = kReportSize - 7;
// A continuation has 4 channel bytes and 1 sequence byte, which leaves 59 for data.
constexpr std::size_t kContData = kReportSize - 5;
// Sequence numbers run from 0 to 127, because bit 7 of that byte marks a first report. A message
// therefore has at most 128 continuations: 57 + 128 * 59.
constexpr std::size_t kMaxPayload = kInitData + 128 * kContData;  // 7609
// Where a caller without a channel sends INIT; report() refuses other commands here.
constexpr std::uint32_t kBroadcast = 0xffffffffu;

// Command values are kept without bit 7; send() sets it and report() masks it off.
constexpr std::uint8_t kPing = 0x01;
constexpr std::uint8_t kMsg = 0x03;
constexpr std::uint8_t kInit = 0x06;
constexpr std::uint8_t kCbor = 0x10;
constexpr std::uint8_t kCancel = 0x11;
constexpr std::uint8_t kKeepalive = 0x3b;
constexpr std::uint8_t kError = 0x3f;

constexpr std::uint8_t kErrInvalidCmd = 0x01;
constexpr std::uint8_t kErrInvalidLen = 0x03;
constexpr std::uint8_t kErrInvalidSeq = 0x04;
constexpr std::uint8_t kErrChannelBusy = 0x06;
constexpr std::uint8_t kErrInvalidChannel = 0x0b;

// Both flags go out in the INIT reply. The second one agrees with dispatch(), which answers kMsg
// with an error.
constexpr std::uint8_t kCapCbor = 0x04;
constexpr std::uint8_t kCapNoMsg = 0x08;

constexpr std::uint8_t kKeepaliveUpNeeded = 0x02;
}  // namespace hid

namespace ctap {
constexpr std::uint8_t kMakeCredential = 0x01;
constexpr std::uint8_t kGetAssertion = 0x02;
constexpr std::uint8_t kGetInfo = 0x04;
constexpr std::uint8_t kClientPin = 0x06;
constexpr std::uint8_t kGetNextAssertion = 0x08;

constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kInvalidCommand = 0x01;
constexpr std::uint8_t kInvalidParameter = 0x02;
constexpr std::uint8_t kInvalidLength = 0x03;
constexpr std::uint8_t kCborUnexpectedType = 0x11;
constexpr std::uint8_t kInvalidCbor = 0x12;
constexpr std::uint8_t kMissingParameter = 0x14;
constexpr std::uint8_t kCredentialExcluded = 0x19;
constexpr std::uint8_t kUnsupportedAlgorithm = 0x26;
constexpr std::uint8_t kOperationDenied = 0x27;
constexpr std::uint8_t kUnsupportedOption = 0x2b;
constexpr std::uint8_t kInvalidOption = 0x2c;
constexpr std::uint8_t kNoCredentials = 0x2e;
constexpr std::uint8_t kUserActionTimeout = 0x2f;
constexpr std::uint8_t kNotAllowed = 0x30;
constexpr std::uint8_t kPinInvalid = 0x31;
constexpr std::uint8_t kPinBlocked = 0x32;
constexpr std::uint8_t kPinAuthInvalid = 0x33;
constexpr std::uint8_t kPinAuthBlocked = 0x34;
constexpr std::uint8_t kPinNotSet = 0x35;
constexpr std::uint8_t kPinRequired = 0x36;
constexpr std::uint8_t kPinPolicyViolation = 0x37;
constexpr std::uint8_t kRequestTooLarge = 0x39;
constexpr std::uint8_t kInvalidSubcommand = 0x3e;
constexpr std::uint8_t kOther = 0x7f;

// Limit on a whole CBOR message, command byte included. getInfo announces it and cbor_command()
// enforces it; the framing itself could carry 7609 bytes.
constexpr std::size_t kMaxMsgSize = 1200;
// Wrong PINs allowed in total. The count survives a power cycle and is refilled by a correct PIN
// or by storing a new one.
constexpr int kPinRetries = 8;
// Wrong PINs in a row before PIN entry is refused until the miss count is reset, by
// new_power_state() or store_pin(). Starting from 8 retries, the third miss leaves 5; after a
// power cycle three more leave 2, and after another one two more reach 0.
constexpr int kMismatchesBeforePowerCycle = 3;

constexpr std::int64_t kCoseEs256 = -7;
constexpr std::int64_t kCoseEcdhEsHkdf256 = -25;

// Bits of the flags byte in the authenticator data. A credential made with a PIN and an extension
// gets 0x01 | 0x04 | 0x40 | 0x80 = 0xc5.
constexpr std::uint8_t kFlagUp = 0x01;
constexpr std::uint8_t kFlagUv = 0x04;
constexpr std::uint8_t kFlagAttested = 0x40;
constexpr std::uint8_t kFlagExtensions = 0x80;
}  // namespace ctap

// The model identifier reported by getInfo and in attested credentials; the
// same for every instance, like every key of one model.
constexpr std::array<std::uint8_t, 16> kAaguid = {'k', 'e', 's', 's', 'v', 'a', 'n', 'e',
                                                  '-', 's', 'o', 'f', 't', 'k', 'e', 'y'};

// A CTAP2 status other than success, thrown by command handlers.
struct CtapStatus {
    std::uint8_t code;
};

// A failed library call, as opposed to a refusal that has its own CTAP code. Inside a command it
// ends as kOther; from the constructor or power_cycle() it reaches the test.
struct CryptoFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Leaves a handler from any depth; cbor_command() catches the status and makes it the one-byte
// reply. State changed before the throw stays changed, which the PIN retry counter relies on.
[[noreturn]] void fail(std::uint8_t code) { throw CtapStatus{code}; }

void require(bool ok, const char* what) {
    if (!ok) throw CryptoFailure(what);
}

// ---------------------------------------------------------------------------
// OpenSSL

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A byte buffer that is wiped when it goes away, for keys and PIN material.
struct Secret {
    Bytes bytes;
    Secret() = default;
    explicit Secret(Bytes b) : bytes(std::move(b)) {}
    // Declaring the copy operations and the destructor leaves the class without an implicit move,
    // so std::move on a Secret copies it. Source and copy are each wiped when they are destroyed.
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    ~Secret() { wipe(); }
    void wipe() {
        // A plain fill right before the memory is released could be optimized away;
        // OPENSSL_cleanse is not.
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
        bytes.clear();
    }
    ByteView view() const { return bytes; }
};

Bytes random_bytes(std::size_t n) {
    Bytes out(n);
    require(RAND_bytes(out.data(), static_cast<int>(n)) == 1, "RAND_bytes");
    return out;
}

Bytes sha256(ByteView data) {
    Bytes out(32);
    unsigned int len = 0;
    require(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) == 1 &&
                len == out.size(),
            "SHA-256");
    return out;
}

Bytes hmac_sha256(ByteView key, ByteView data) {
    Bytes out(32);
    unsigned int len = 0;
    require(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
                 out.data(), &len) != nullptr &&
                len == out.size(),
            "HMAC-SHA-256");
    return out;
}

// HKDF with SHA-256, extract and expand in one call. `length` sets the output size, and a
// different `info` string gives an independent key from the same input.
Bytes hkdf_sha256(ByteView ikm, ByteView salt, std::string_view info, std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    require(kdf != nullptr, "HKDF fetch");
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go right away, before
    // a throw could skip it.
    EVP_KDF_free(kdf);
    require(ctx != nullptr, "HKDF context");
    char digest[] = "SHA256";
    // OSSL_PARAM serves for reading and writing and so has non-const pointers; the derivation just
    // reads these buffers, which is why the casts are allowed.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()),
                                          ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    // Freed before the result is checked, since require() throws and would leak it.
    EVP_KDF_CTX_free(ctx);
    require(ok == 1, "HKDF");
    return out;
}

// AES-256-CBC without padding; `in` must be whole blocks.
std::optional<Bytes> aes256_cbc(ByteView key, ByteView iv, ByteView in, bool encrypt) {
    // `iv` and `in` can come straight from a request, so a bad size is an ordinary result and not
    // an exception. The callers that decrypt turn it into a CTAP status.
    if (key.size() != 32 || iv.size() != 16 || in.size() % 16 != 0) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    require(ctx != nullptr, "cipher context");
    // One spare block for what the cipher may write beyond the input length; the resize below cuts
    // the buffer to the bytes written.
    Bytes out(in.size() + 16);
    int len = 0;
    int tail = 0;
    require(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                              encrypt ? 1 : 0) == 1 &&
                EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(),
                                 static_cast<int>(in.size())) == 1 &&
                EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) == 1,
            "AES-256-CBC");
    out.resize(static_cast<std::size_t>(len + tail));
    return out;
}

constexpr std::size_t kGcmNonce = 12;
constexpr std::size_t kGcmTag = 16;

// nonce || ciphertext || tag
Bytes aes256_gcm_seal(ByteView key, ByteView aad, ByteView plain) {
    // Fresh for each call, because repeating a nonce under the same GCM key breaks both secrecy
    // and authenticity. It is stored in front so that aes256_gcm_open() can read it back.
    const Bytes nonce = random_bytes(kGcmNonce);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    require(ctx != nullptr, "cipher context");
    Bytes out(kGcmNonce + plain.size() + kGcmTag);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    int len = 0;
    int tail = 0;
    // The cipher is chosen first without key or nonce, because the nonce length has to be set
    // before the nonce is given. The update with a null output feeds `aad`, which is authenticated
    // but not encrypted.
    require(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) == 1 &&
                EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
                EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) ==
                    1 &&
                EVP_EncryptUpdate(ctx.get(), out.data() + kGcmNonce, &len, plain.data(),
                                  static_cast<int>(plain.size())) == 1 &&
                EVP_EncryptFinal_ex(ctx.get(), out.data() + kGcmNonce + len, &tail) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag,
                                    out.data() + kGcmNonce + plain.size()) == 1,
            "AES-256-GCM seal");
    return out;
}

// Splits the input the way aes256_gcm_seal() joined it. Input that is too short, a wrong key, a
// wrong `aad` and altered bytes all give nullopt, so a caller cannot tell them apart.
std::optional<Secret> aes256_gcm_open(ByteView key, ByteView aad, ByteView sealed) {
    if (sealed.size() < kGcmNonce + kGcmTag) return std::nullopt;
    const ByteView nonce = sealed.first(kGcmNonce);
    const ByteView body = sealed.subspan(kGcmNonce, sealed.size() - kGcmNonce - kGcmTag);
    // Copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
    Bytes tag(sealed.end() - static_cast<std::ptrdiff_t>(kGcmTag), sealed.end());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    require(ctx != nullptr, "cipher context");
    Secret plain(Bytes(body.size() + 16));
    int len = 0;
    int tail = 0;
    require(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) == 1 &&
                EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
                EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) ==
                    1 &&
                EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &len, body.data(),
                                  static_cast<int>(body.size())) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, tag.data()) == 1,
            "AES-256-GCM open");
    // The tag is checked here. Until this succeeds the decrypted bytes are unverified; on failure
    // they are wiped with `plain` and not returned.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + len, &tail) != 1) return std::nullopt;
    plain.bytes.resize(static_cast<std::size_t>(len + tail));
    return plain;
}

Pkey p256_generate() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(key != nullptr, "P-256 key generation");
    return key;
}

// 0x04 || x || y
Bytes p256_public_point(EVP_PKEY* key) {
    Bytes out(65);
    std::size_t len = 0;
    require(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(),
                                            &len) == 1 &&
                len == 65 && out[0] == 0x04,
            "P-256 public point");
    return out;
}

// The private number, padded on the left to 32 bytes. The fixed length matters to
// wrap_credential() and unwrap_credential(), which place the fields by offset, so a number with
// leading zero bytes must not come out shorter.
Secret p256_private_scalar(EVP_PKEY* key) {
    BIGNUM* bn = nullptr;
    require(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &bn) == 1, "P-256 scalar");
    Secret out(Bytes(32));
    const int n = BN_bn2binpad(bn, out.bytes.data(), 32);
    // EVP_PKEY_get_bn_param allocated this number for the caller. It is cleared and freed before
    // the size check can throw.
    BN_clear_free(bn);
    require(n == 32, "P-256 scalar size");
    return out;
}

// A P-256 key from its uncompressed point (and scalar, for a key pair); nullptr
// when the point is not on the curve or the data is malformed.
Pkey p256_from(ByteView point, const Secret* scalar) {
    // The steps after this are chained through `ok` and do not throw, so the frees below run
    // whichever step failed. They accept null for objects that were not reached.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    require(bld != nullptr, "param builder");
    BIGNUM* priv = nullptr;
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    EVP_PKEY* key = nullptr;
    bool ok = OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
              OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                               point.size()) == 1;
    if (ok && scalar != nullptr) {
        // The builder keeps a pointer to this number until OSSL_PARAM_BLD_to_param() runs, so it
        // is freed at the end and not after the push.
        priv = BN_bin2bn(scalar->bytes.data(), static_cast<int>(scalar->bytes.size()), nullptr);
        ok = priv != nullptr && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv) == 1;
    }
    ok = ok && (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr &&
         (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)) != nullptr &&
         EVP_PKEY_fromdata_init(ctx) == 1 &&
         EVP_PKEY_fromdata(ctx, &key,
                           scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    Pkey result(ok ? key : nullptr);
    if (!ok) EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    BN_clear_free(priv);
    OSSL_PARAM_BLD_free(bld);
    if (result) {
        // Refuse points off the curve, whatever the import let through.
        PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, result.get(), nullptr));
        if (!check || EVP_PKEY_public_check(check.get()) != 1) result.reset();
    }
    return result;
}

// The x coordinate of the ECDH shared point.
Secret p256_ecdh(EVP_PKEY* ours, EVP_PKEY* peer) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ours, nullptr));
    Secret z(Bytes(32));
    std::size_t len = z.bytes.size();
    require(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                EVP_PKEY_derive_set_peer(ctx.get(), peer) == 1 &&
                EVP_PKEY_derive(ctx.get(), z.bytes.data(), &len) == 1 && len == 32,
            "ECDH");
    return z;
}

// ECDSA over SHA-256, DER-encoded.
Bytes es256_sign(EVP_PKEY* key, ByteView data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    require(ctx != nullptr, "digest context");
    std::size_t len = 0;
    Bytes sig;
    // The first EVP_DigestSign call reports the maximum length, the second the real one. A DER
    // signature varies in size with its two numbers, hence the second resize.
    bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size()) == 1;
    if (ok) {
        sig.resize(len);
        ok = EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size()) == 1;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    require(ok, "ECDSA signature");
    return sig;
}

// ---------------------------------------------------------------------------
// PIN/UV auth protocols 1 and 2

Secret pin_kdf(std::uint8_t protocol, const Secret& z) {
    // Protocol 1 has one 32-byte key for both HMAC and AES. Protocol 2 has 64 bytes, the HMAC key
    // first and the AES key second; aes_part() and hmac_part() rely on that order.
    if (protocol == 1) return Secret(sha256(z.view()));
    const Bytes salt(32, 0);
    Bytes key = hkdf_sha256(z.view(), salt, "CTAP2 HMAC key", 32);
    Bytes aes = hkdf_sha256(z.view(), salt, "CTAP2 AES key", 32);
    key.insert(key.end(), aes.begin(), aes.end());
    OPENSSL_cleanse(aes.data(), aes.size());
    return Secret(std::move(key));
}

ByteView aes_part(std::uint8_t protocol, const Secret& shared) {
    return protocol == 1 ? shared.view() : shared.view().subspan(32, 32);
}

// The key is either a shared secret or the PIN token. Under protocol 2 the 64-byte shared secret
// is cut to its HMAC half, while the 32-byte token is used whole.
ByteView hmac_part(std::uint8_t protocol, ByteView key) {
    return protocol == 1 || key.size() <= 32 ? key : key.first(32);
}

// Protocol 1 uses a zero IV and sends the bare ciphertext; protocol 2 puts a random IV in front,
// so a 32-byte token becomes 32 or 48 bytes. The plaintext must be whole blocks or value() throws.
// The callers meet that with the token and with hmac-secret outputs of 32 or 64 bytes.
Bytes pin_encrypt(std::uint8_t protocol, const Secret& shared, ByteView plain) {
    if (protocol == 1) {
        const Bytes iv(16, 0);
        return aes256_cbc(aes_part(protocol, shared), iv, plain, true).value();
    }
    Bytes out = random_bytes(16);
    const Bytes body = aes256_cbc(aes_part(protocol, shared), out, plain, true).value();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reverse of pin_encrypt(). Gives nullopt when the ciphertext is not whole blocks or, under
// protocol 2, is shorter than the IV. The plaintext length is left to the callers: 16 for a PIN
// hash, 64 for a new PIN, 32 or 64 for salts.
std::optional<Secret> pin_decrypt(std::uint8_t protocol, const Secret& shared, ByteView sealed) {
    std::optional<Bytes> plain;
    if (protocol == 1) {
        const Bytes iv(16, 0);
        plain = aes256_cbc(aes_part(protocol, shared), iv, sealed, false);
    } else if (sealed.size() >= 16) {
        plain = aes256_cbc(aes_part(protocol, shared), sealed.first(16), sealed.subspan(16), false);
    }
    if (!plain) return std::nullopt;
    return Secret(std::move(*plain));
}

Bytes pin_authenticate(std::uint8_t protocol, ByteView key, ByteView message) {
    Bytes mac = hmac_sha256(hmac_part(protocol, key), message);
    // Protocol 1 sends the first 16 bytes of the HMAC, protocol 2 all 32.
    if (protocol == 1) mac.resize(16);
    return mac;
}

bool pin_verify(std::uint8_t protocol, ByteView key, ByteView message, ByteView mac) {
    const Bytes expected = pin_authenticate(protocol, key, message);
    // The length comes first, because CRYPTO_memcmp reads the same number of bytes from both
    // sides. It also means that a 32-byte MAC is refused under protocol 1, which expects 16. The
    // comparison takes the same time wherever the bytes differ.
    return mac.size() == expected.size() &&
           CRYPTO_memcmp(mac.data(), expected.data(), expected.size()) == 0;
}

// ---------------------------------------------------------------------------
// CBOR

struct ItemFree {
    void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, ItemFree>;

// Takes over the reference to a newly built item. libcbor returns null when it cannot allocate
// one.
Item made(cbor_item_t* item) {
    if (item == nullptr) throw std::bad_alloc();
    return Item(item);
}

// Picks the smallest width that holds the value, as canonical CBOR demands. The message limit 1200
// does not fit one byte, so it becomes a 16-bit item.
Item c_uint(std::uint64_t v) {
    if (v <= 0xff) return made(cbor_build_uint8(static_cast<std::uint8_t>(v)));
    if (v <= 0xffff) return made(cbor_build_uint16(static_cast<std::uint16_t>(v)));
    if (v <= 0xffffffffu) return made(cbor_build_uint32(static_cast<std::uint32_t>(v)));
    return made(cbor_build_uint64(v));
}

Item c_int(std::int64_t v) {
    if (v >= 0) return c_uint(static_cast<std::uint64_t>(v));
    // CBOR stores a negative v as -1 - v, so -7 is stored as 6. Adding 1 before the sign change
    // keeps the lowest int64_t value from overflowing.
    const std::uint64_t n = static_cast<std::uint64_t>(-(v + 1));
    if (n <= 0xff) return made(cbor_build_negint8(static_cast<std::uint8_t>(n)));
    if (n <= 0xffff) return made(cbor_build_negint16(static_cast<std::uint16_t>(n)));
    if (n <= 0xffffffffu) return made(cbor_build_negint32(static_cast<std::uint32_t>(n)));
    return made(cbor_build_negint64(n));
}

Item c_bytes(ByteView b) { return made(cbor_build_bytestring(b.data(), b.size())); }

Item c_text(std::string_view s) {
    return made(cbor_build_stringn(s.data(), s.size()));
}

Item c_bool(bool v) { return made(cbor_build_bool(v)); }

// `n` is the capacity, not a hint: put() throws when a pair goes beyond it. The same holds for
// c_array() and push().
Item c_map(std::size_t n) { return made(cbor_new_definite_map(n)); }

Item c_array(std::size_t n) { return made(cbor_new_definite_array(n)); }

// Keys are added in CTAP2 canonical order by the callers.
void put(const Item& map, Item key, Item value) {
    // libcbor takes its own references to key and value. The two Items drop theirs when this call
    // ends, which leaves the map as the owner.
    if (!cbor_map_add(map.get(), cbor_pair{key.get(), value.get()})) throw std::bad_alloc();
}

void push(const Item& array, Item value) {
    if (!cbor_array_push(array.get(), value.get())) throw std::bad_alloc();
}

// Copies the encoding out of a buffer that libcbor allocates and this function must free. A length
// of 0 means failure, since an encoded item takes at least one byte.
Bytes serialize(const Item& item) {
    unsigned char* buffer = nullptr;
    std::size_t allocated = 0;
    const std::size_t length = cbor_serialize_alloc(item.get(), &buffer, &allocated);
    if (length == 0) {
        free(buffer);
        throw std::bad_alloc();
    }
    Bytes out(buffer, buffer + length);
    free(buffer);
    return out;
}

// Accepts signed and unsigned integers of any width. Null, another type and values outside int64_t
// give nullopt, so the result of find() can be passed in without a test.
std::optional<std::int64_t> as_int(const cbor_item_t* item) {
    if (item == nullptr) return std::nullopt;
    if (cbor_isa_uint(item)) {
        const std::uint64_t v = cbor_get_int(item);
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (cbor_isa_negint(item)) {
        const std::uint64_t v = cbor_get_int(item);
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        // Undoes the CBOR form: a stored 6 becomes -7.
        return -1 - static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

// The view points into the item, so it must not outlive the parsed request. A string sent in
// chunks counts as the wrong type.
std::optional<std::string_view> as_text(const cbor_item_t* item) {
    if (item == nullptr || !cbor_isa_string(item) || !cbor_string_is_definite(item)) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(cbor_string_handle(item)),
                            cbor_string_length(item));
}

std::optional<ByteView> as_bytes(const cbor_item_t* item) {
    if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item))
        return std::nullopt;
    return ByteView(cbor_bytestring_handle(item), cbor_bytestring_length(item));
}

// Maps of indefinite length do not count, since CTAP2's canonical encoding excludes them.
// cbor_command() applies this test to the request itself.
bool is_map(const cbor_item_t* item) {
    return item != nullptr && cbor_isa_map(item) && cbor_map_is_definite(item);
}

bool is_array(const cbor_item_t* item) {
    return item != nullptr && cbor_isa_array(item) && cbor_array_is_definite(item);
}

// Linear search that returns the first match, so of duplicate keys the earlier one counts. Null or
// a non-map gives null, which lets the handlers look into an absent options or extensions map
// directly. Keys of another type compare as nullopt and do not match.
const cbor_item_t* find(const cbor_item_t* map, std::int64_t key) {
    if (!is_map(map)) return nullptr;
    const cbor_pair* pairs = cbor_map_handle(map);
    for (std::size_t i = 0; i < cbor_map_size(map); ++i)
        if (as_int(pairs[i].key) == key) return pairs[i].value;
    return nullptr;
}

const cbor_item_t* find(const cbor_item_t* map, std::string_view key) {
    if (!is_map(map)) return nullptr;
    const cbor_pair* pairs = cbor_map_handle(map);
    for (std::size_t i = 0; i < cbor_map_size(map); ++i)
        if (as_text(pairs[i].key) == key) return pairs[i].value;
    return nullptr;
}

// For mandatory fields: absence ends the command with kMissingParameter. An item of the wrong type
// still passes, so its type is checked separately, for example by need_bytes().
template <typename Key>
const cbor_item_t* need(const cbor_item_t* map, Key key) {
    const cbor_item_t* item = find(map, key);
    if (item == nullptr) fail(ctap::kMissingParameter);
    return item;
}

ByteView need_bytes(const cbor_item_t* item) {
    const auto b = as_bytes(item);
    if (!b) fail(ctap::kCborUnexpectedType);
    return *b;
}

std::string_view need_text(const cbor_item_t* item) {
    const auto s = as_text(item);
    if (!s) fail(ctap::kCborUnexpectedType);
    return *s;
}

std::int64_t need_int(const cbor_item_t* item) {
    const auto v = as_int(item);
    if (!v) fail(ctap::kCborUnexpectedType);
    return *v;
}

const cbor_item_t* need_map(const cbor_item_t* item) {
    if (!is_map(item)) fail(ctap::kCborUnexpectedType);
    return item;
}

// A boolean option; `fallback` when absent.
bool option(const cbor_item_t* options, std::string_view name, bool fallback) {
    const cbor_item_t* item = find(options, name);
    if (item == nullptr) return fallback;
    // An option that is present but not a boolean is an error; the fallback is for absence alone.
    if (!cbor_is_bool(item)) fail(ctap::kCborUnexpectedType);
    return cbor_get_bool(item);
}

// COSE_Key of a P-256 public key: {1: 2, 3: alg, -1: 1, -2: x, -3: y}.
Item cose_key(ByteView point, std::int64_t alg) {
    // The order is canonical: 1 and 3 encode as 0x01 and 0x03, and -1, -2 and -3 as 0x20, 0x21 and
    // 0x22.
    Item key = c_map(5);
    put(key, c_int(1), c_int(2));
    put(key, c_int(3), c_int(alg));
    put(key, c_int(-1), c_int(1));
    // Byte 0 of the point is the 0x04 prefix, so x is bytes 1 to 32 and y is bytes 33 to 64.
    put(key, c_int(-2), c_bytes(point.subspan(1, 32)));
    put(key, c_int(-3), c_bytes(point.subspan(33, 32)));
    return key;
}

// The platform's key-agreement key; INVALID_PARAMETER when it is not a P-256 point.
Pkey platform_key(const cbor_item_t* cose) {
    need_map(cose);
    // Missing and mistyped fields both arrive here as nullopt, so the test below covers them
    // together with wrong values and sizes.
    const auto x = as_bytes(find(cose, -2));
    const auto y = as_bytes(find(cose, -3));
    if (as_int(find(cose, 1)) != 2 || as_int(find(cose, -1)) != 1 || !x || !y || x->size() != 32 ||
        y->size() != 32)
        fail(ctap::kInvalidParameter);
    // Puts the point back into its uncompressed form, 1 + 32 + 32 = 65 bytes. p256_from() then
    // checks that it lies on the curve, which has to happen before it is used for key agreement.
    Bytes point{0x04};
    point.insert(point.end(), x->begin(), x->end());
    point.insert(point.end(), y->begin(), y->end());
    Pkey key = p256_from(point, nullptr);
    if (!key) fail(ctap::kInvalidParameter);
    return key;
}

// Appends the low `bytes` bytes of `value`, highest first. A credential ID length of 128 in 2
// bytes comes out as 0x00 0x80.
void append_be(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// ---------------------------------------------------------------------------
// Credentials: the ID carries the private key, sealed under the device secret
// and bound to the relying party.

constexpr std::uint8_t kCredentialFormat = 0x01;
// Set when the credential was created with hmac-secret. get_assertion() gives no hmac-secret
// output for a credential without it.
constexpr std::uint8_t kCredHmacSecret = 0x01;

// What a credential ID decrypts to. There is no other record of a credential, so a new field has
// to be added to wrap_credential(), to unwrap_credential() and to the size check there.
struct Credential {
    Secret scalar;   // 32 bytes
    Bytes point;     // 65 bytes, uncompressed
    std::uint8_t protection = 1;  // credProtect level, 1..3
    std::uint8_t flags = 0;       // kCredHmacSecret
};

// The relying party hash is authenticated but not carried in the ID, so unwrapping needs the same
// hash again. An ID presented for another relying party therefore fails to open.
Bytes credential_aad(ByteView rp_id_hash) {
    Bytes aad{kCredentialFormat};
    aad.insert(aad.end(), rp_id_hash.begin(), rp_id_hash.end());
    return aad;
}

// The plaintext is the 32-byte scalar, the 65-byte point, the protection level and the flags, 99
// bytes in all. With the format byte, nonce and tag the ID has 1 + 12 + 99 + 16 = 128 bytes.
Bytes wrap_credential(ByteView wrap_key, ByteView rp_id_hash, const Credential& cred) {
    Secret plain(cred.scalar.bytes);
    plain.bytes.insert(plain.bytes.end(), cred.point.begin(), cred.point.end());
    plain.bytes.push_back(cred.protection);
    plain.bytes.push_back(cred.flags);
    Bytes id{kCredentialFormat};
    const Bytes sealed = aes256_gcm_seal(wrap_key, credential_aad(rp_id_hash), plain.view());
    id.insert(id.end(), sealed.begin(), sealed.end());
    return id;
}

std::optional<Credential> unwrap_credential(ByteView wrap_key, ByteView rp_id_hash, ByteView id) {
    // IDs made by other keys or for other relying parties are normal input, since the lists in a
    // request may name them. They give nullopt, and find_credential() goes on to the next entry.
    if (id.empty() || id[0] != kCredentialFormat) return std::nullopt;
    auto plain = aes256_gcm_open(wrap_key, credential_aad(rp_id_hash), id.subspan(1));
    if (!plain || plain->bytes.size() != 32 + 65 + 2) return std::nullopt;
    Credential cred;
    const Bytes& p = plain->bytes;
    cred.scalar = Secret(Bytes(p.begin(), p.begin() + 32));
    cred.point.assign(p.begin() + 32, p.begin() + 97);
    cred.protection = p[97];
    cred.flags = p[98];
    return cred;
}

// ---------------------------------------------------------------------------
// CTAPHID framing

using Report = std::array<std::uint8_t, hid::kReportSize>;

void put_cid(Report& r, std::uint32_t cid) {
    r[0] = static_cast<std::uint8_t>(cid >> 24);
    r[1] = static_cast<std::uint8_t>(cid >> 16);
    r[2] = static_cast<std::uint8_t>(cid >> 8);
    r[3] = static_cast<std::uint8_t>(cid);
}

// Splits one message into reports. Of 200 payload bytes the first report carries 57, and
// continuations 0, 1 and 2 carry 59, 59 and 25; the rest of the last one is zero. The payload must
// not exceed kMaxPayload, or the sequence number would run into bit 7.
void send(std::deque<Report>& out, std::uint32_t cid, std::uint8_t cmd, ByteView payload) {
    Report first{};
    put_cid(first, cid);
    first[4] = static_cast<std::uint8_t>(0x80 | cmd);
    first[5] = static_cast<std::uint8_t>(payload.size() >> 8);
    first[6] = static_cast<std::uint8_t>(payload.size());
    std::size_t sent = std::min(payload.size(), hid::kInitData);
    std::copy_n(payload.begin(), sent, first.begin() + 7);
    out.push_back(first);
    for (std::uint8_t seq = 0; sent < payload.size(); ++seq) {
        Report next{};
        put_cid(next, cid);
        next[4] = seq;
        const std::size_t n = std::min(payload.size() - sent, hid::kContData);
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(sent), n, next.begin() + 5);
        out.push_back(next);
        sent += n;
    }
}

void send_error(std::deque<Report>& out, std::uint32_t cid, std::uint8_t code) {
    const std::uint8_t payload[] = {code};
    send(out, cid, hid::kError, payload);
}

// Where a command's keepalives and reply go.
struct Exchange {
    // Refers to the queue of the connection that sent the command. An Exchange lives for one
    // dispatch() call, so the reference does not outlast it.
    std::deque<Report>& out;
    std::uint32_t cid;
};

}  // namespace

// ---------------------------------------------------------------------------
// The authenticator

struct SoftAuthenticator::State {
    // Fixed at construction.
    Secret wrap_key;
    // Used with a credential ID to derive the secret behind its hmac-secret outputs, see
    // hmac_output(). It is separate from the key that encrypts the IDs.
    Secret cred_random_key;
    // Checked by the constructor: 1 and 2 at most once each and at least one of them, in the order
    // getInfo lists them.
    std::vector<std::uint8_t> protocols;

    // Read by the accessors without the lock.
    std::atomic<int> touches{0};
    std::atomic<int> token_attempts{0};
    std::atomic<int> retries{ctap::kPinRetries};
    std::atomic<bool> has_pin{false};
    std::atomic<int> last_protocol{0};
    // Tested by the open, read and write callbacks, so a device that is already open starts to
    // fail as well when this turns false.
    std::atomic<bool> present{true};

    // Separate from the main mutex, so a test can change the touch outcome while a command is
    // running on another thread.
    std::mutex touch_mutex;
    std::function<Touch()> touch;

    // Everything below is guarded by `mutex`; commands run one at a time.
    std::recursive_mutex mutex;
    // Replaced at each power cycle and after each wrong PIN. The platform then has to fetch the
    // new public key before its next try.
    Pkey key_agreement;
    // Given out encrypted by getPINToken and then used as the MAC key that verify_uv() checks. A
    // power cycle or a new PIN replaces it, which voids tokens given out before.
    Secret pin_token;
    Secret pin_hash;  // LEFT(SHA-256(PIN), 16)
    int mismatches = 0;
    std::uint32_t sign_count = 0;

    // Channels from 1 up to next_cid - 1 count as open, see channel_open(). The counter belongs to
    // the authenticator, so its connections get different channels.
    std::uint32_t next_cid = 1;
    // The one message being assembled. It belongs to the authenticator and not to a connection, so
    // another channel that starts a message in the meantime is told that the device is busy.
    struct Pending {
        bool active = false;
        std::uint32_t cid = 0;
        std::uint8_t cmd = 0;
        std::size_t length = 0;
        std::uint8_t next_seq = 0;
        Bytes data;
    } pending;

    // Runs at construction and in power_cycle(). The PIN, the retry count, the signature counter
    // and the channel numbers carry over; the key-agreement key, the token, the miss count and a
    // half-received message do not.
    void new_power_state() {
        key_agreement = p256_generate();
        pin_token = Secret(random_bytes(32));
        mismatches = 0;
        pending = Pending{};
    }

    // Keeps the first 16 bytes of the PIN's SHA-256, the form in which a platform sends a PIN for
    // comparison. The token is replaced too, so one issued under an earlier PIN stops working.
    void store_pin(ByteView pin) {
        Bytes digest = sha256(pin);
        digest.resize(16);
        pin_hash = Secret(std::move(digest));
        has_pin = true;
        retries = ctap::kPinRetries;
        mismatches = 0;
        pin_token = Secret(random_bytes(32));
    }

    bool protocol_supported(std::int64_t p) const {
        return std::find(protocols.begin(), protocols.end(), p) != protocols.end();
    }

    // Records the protocol for last_pin_protocol() after the check, so a refused one leaves the
    // earlier value in place.
    std::uint8_t need_protocol(const cbor_item_t* item) {
        const std::int64_t p = need_int(item);
        if (!protocol_supported(p)) fail(ctap::kInvalidParameter);
        last_protocol = static_cast<int>(p);
        return static_cast<std::uint8_t>(p);
    }

    // --- touch

    Touch ask_touch(Exchange& ex) {
        ++touches;
        const std::uint8_t status[] = {hid::kKeepaliveUpNeeded};
        // Queued before the outcome is known, so it comes ahead of the command's reply on the same
        // channel.
        send(ex.out, ex.cid, hid::kKeepalive, status);
        std::function<Touch()> decide;
        {
            // Copied under the lock and called outside it, so the callback may itself call
            // set_touch(), and a replacement from another thread does not destroy a function that
            // is running.
            std::lock_guard lock(touch_mutex);
            decide = touch;
        }
        // The callback runs while this thread holds the state mutex. As that mutex is recursive,
        // the callback may call set_pin() or power_cycle() here; from another thread they wait for
        // the command to end. Without a callback the touch counts as given.
        return decide ? decide() : Touch::Given;
    }

    // Returns when the touch was given; the other outcomes end the command with their own status.
    // The last fail() covers an enum value outside the three.
    void require_touch(Exchange& ex) {
        switch (ask_touch(ex)) {
            case Touch::Given: return;
            case Touch::Denied: fail(ctap::kOperationDenied);
            case Touch::Timeout: fail(ctap::kUserActionTimeout);
        }
        fail(ctap::kOther);
    }

    // --- getInfo

    Bytes get_info() {
        // Keys 1 to 6 in order. When an entry is added, the size must grow with it, or put()
        // throws and the command answers kOther.
        Item info = c_map(6);
        Item versions = c_array(1);
        push(versions, c_text("FIDO_2_0"));
        put(info, c_int(1), std::move(versions));
        Item extensions = c_array(2);
        push(extensions, c_text("credProtect"));
        push(extensions, c_text("hmac-secret"));
        put(info, c_int(2), std::move(extensions));
        put(info, c_int(3), c_bytes(kAaguid));
        Item options = c_map(3);
        // Agrees with make_credential(), which refuses rk: nothing is stored, so a credential
        // cannot be found without its ID.
        put(options, c_text("rk"), c_bool(false));
        put(options, c_text("up"), c_bool(true));
        put(options, c_text("clientPin"), c_bool(has_pin));
        put(info, c_int(4), std::move(options));
        put(info, c_int(5), c_uint(ctap::kMaxMsgSize));
        Item protocol_list = c_array(protocols.size());
        for (const std::uint8_t p : protocols) push(protocol_list, c_uint(p));
        put(info, c_int(6), std::move(protocol_list));
        return serialize(info);
    }

    // --- clientPIN

    Secret shared_secret(std::uint8_t protocol, const cbor_item_t* platform_cose) {
        // Both sides reach the same value from their own private key and the other's public key.
        // If `key_agreement` was replaced since the platform fetched it, the secrets differ and
        // the check that follows fails.
        const Pkey peer = platform_key(platform_cose);
        return pin_kdf(protocol, p256_ecdh(key_agreement.get(), peer.get()));
    }

    // Called before the retry counter is touched, so a request made while blocked costs no retry.
    // Running out of retries is reported ahead of the block that a power cycle lifts, the same
    // order as in check_pin_hash().
    void refuse_when_blocked() {
        if (!has_pin) fail(ctap::kPinNotSet);
        if (retries <= 0) fail(ctap::kPinBlocked);
        if (mismatches >= ctap::kMismatchesBeforePowerCycle) fail(ctap::kPinAuthBlocked);
    }

    // Spends one retry, then gives it back when the PIN hash matches.
    void check_pin_hash(std::uint8_t protocol, const Secret& shared, ByteView pin_hash_enc) {
        // Counted first, so a throw on the way cannot skip it. From 8 retries, two wrong PINs
        // leave 6; the right one lowers that to 5 and the reset below brings it back to 8.
        --retries;
        const auto plain = pin_decrypt(protocol, shared, pin_hash_enc);
        // A hash that does not decrypt, or not to 16 bytes, counts as a wrong PIN.
        const bool match = plain && plain->bytes.size() == 16 &&
                           CRYPTO_memcmp(plain->bytes.data(), pin_hash.bytes.data(), 16) == 0;
        if (!match) {
            key_agreement = p256_generate();
            ++mismatches;
            if (retries <= 0) fail(ctap::kPinBlocked);
            if (mismatches >= ctap::kMismatchesBeforePowerCycle) fail(ctap::kPinAuthBlocked);
            fail(ctap::kPinInvalid);
        }
        retries = ctap::kPinRetries;
        mismatches = 0;
    }

    // The PIN inside a decrypted newPinEnc: the bytes before the zero padding.
    static Secret unpad_pin(const std::optional<Secret>& padded) {
        if (!padded || padded->bytes.size() != 64) fail(ctap::kPinPolicyViolation);
        const Bytes& p = padded->bytes;
        // The PIN "1234" arrives as 4 bytes and 60 zeros, and the first zero ends it. With no zero
        // at all the length is 64, which the limit below refuses. Lengths are bytes, not
        // characters.
        const auto end = std::find(p.begin(), p.end(), std::uint8_t{0});
        const auto length = static_cast<std::size_t>(end - p.begin());
        if (length < 4 || length > 63) fail(ctap::kPinPolicyViolation);
        return Secret(Bytes(p.begin(), end));
    }

    Bytes client_pin(const cbor_item_t* req) {
        const std::int64_t sub = need_int(need(req, 2));
        // Answered before the protocol is read, because this request needs none. It also works
        // while PIN entry is blocked, so a platform can find out why.
        if (sub == 0x01) {  // getPINRetries
            Item reply = c_map(1);
            put(reply, c_int(3), c_uint(static_cast<std::uint64_t>(std::max(0, retries.load()))));
            return serialize(reply);
        }
        // Counted before the protocol and the other fields are checked, so refused requests count
        // too.
        if (sub == 0x05) ++token_attempts;
        const std::uint8_t protocol = need_protocol(need(req, 1));
        switch (sub) {
            case 0x02: {  // getKeyAgreement
                Item reply = c_map(1);
                put(reply, c_int(1),
                    cose_key(p256_public_point(key_agreement.get()), ctap::kCoseEcdhEsHkdf256));
                return serialize(reply);
            }
            case 0x03: {  // setPIN
                const cbor_item_t* cose = need(req, 3);
                const ByteView auth = need_bytes(need(req, 4));
                const ByteView new_pin_enc = need_bytes(need(req, 5));
                // Setting the first PIN needs no proof of an old one, so this must be refused as
                // soon as a PIN exists. changePIN is the way then.
                if (has_pin) fail(ctap::kNotAllowed);
                const Secret shared = shared_secret(protocol, cose);
                // The MAC covers the encrypted PIN and is checked before decryption. The PIN is
                // stored after both this and the length check have passed.
                if (!pin_verify(protocol, shared.view(), new_pin_enc, auth)) fail(ctap::kPinAuthInvalid);
                const Secret pin = unpad_pin(pin_decrypt(protocol, shared, new_pin_enc));
                store_pin(pin.view());
                return {};
            }
            case 0x04: {  // changePIN
                const cbor_item_t* cose = need(req, 3);
                const ByteView auth = need_bytes(need(req, 4));
                const ByteView new_pin_enc = need_bytes(need(req, 5));
                const ByteView pin_hash_enc = need_bytes(need(req, 6));
                refuse_when_blocked();
                const Secret shared = shared_secret(protocol, cose);
                // The MAC covers both ciphertexts as one string, the new PIN first. It is checked
                // before the PIN hash, so a bad MAC does not cost a retry.
                Bytes signed_part(new_pin_enc.begin(), new_pin_enc.end());
                signed_part.insert(signed_part.end(), pin_hash_enc.begin(), pin_hash_enc.end());
                if (!pin_verify(protocol, shared.view(), signed_part, auth)) fail(ctap::kPinAuthInvalid);
                check_pin_hash(protocol, shared, pin_hash_enc);
                // The old PIN is proven by now and the retries are refilled. A new PIN of bad
                // length still ends the command here and leaves the old one in force.
                const Secret pin = unpad_pin(pin_decrypt(protocol, shared, new_pin_enc));
                store_pin(pin.view());
                return {};
            }
            case 0x05: {  // getPINToken
                const cbor_item_t* cose = need(req, 3);
                const ByteView pin_hash_enc = need_bytes(need(req, 6));
                refuse_when_blocked();
                const Secret shared = shared_secret(protocol, cose);
                check_pin_hash(protocol, shared, pin_hash_enc);
                Item reply = c_map(1);
                // Encrypted under the shared secret, so just the platform that took part in this
                // key agreement can read the token.
                put(reply, c_int(2), c_bytes(pin_encrypt(protocol, shared, pin_token.view())));
                return serialize(reply);
            }
            default: fail(ctap::kInvalidSubcommand);
        }
    }

    // Checks pinUvAuthParam (at `param_key`, protocol at `param_key + 1`);
    // true when the request carries a valid one, i.e. the user was verified.
    bool verify_uv(const cbor_item_t* req, std::int64_t param_key, ByteView client_data_hash,
                   Exchange& ex) {
        const cbor_item_t* param = find(req, param_key);
        // Absence means that the user was not verified. make_credential() refuses that once a PIN
        // is set, while get_assertion() goes on without the verified flag.
        if (param == nullptr) return false;
        const ByteView auth = need_bytes(param);
        if (auth.empty()) {
            // A zero-length pinUvAuthParam asks for a touch, to pick a key.
            require_touch(ex);
            fail(has_pin ? ctap::kPinInvalid : ctap::kPinNotSet);
        }
        // makeCredential has the parameter and its protocol at keys 8 and 9, getAssertion at 6 and
        // 7.
        const std::uint8_t protocol = need_protocol(need(req, param_key + 1));
        if (!has_pin) fail(ctap::kPinNotSet);
        // The MAC is over the client data hash, which ties it to this one request. It is checked
        // with the current token, so one from before a power cycle or PIN change fails.
        if (!pin_verify(protocol, pin_token.view(), client_data_hash, auth)) fail(ctap::kPinAuthInvalid);
        return true;
    }

    // Whether one of the descriptors in `list` (an array of
    // {"id": bytes, "type": "public-key"}) is ours for this relying party.
    struct Found {
        Bytes id;
        Credential cred;
    };

    std::optional<Found> find_credential(const cbor_item_t* list, ByteView rp_id_hash, bool uv) {
        // An absent list finds nothing, because no credentials are stored that could be searched
        // instead.
        if (list == nullptr) return std::nullopt;
        if (!is_array(list)) fail(ctap::kCborUnexpectedType);
        for (std::size_t i = 0; i < cbor_array_size(list); ++i) {
            const cbor_item_t* descriptor = cbor_array_handle(list)[i];
            need_map(descriptor);
            // Other types are skipped before `id` is asked for, so such an entry may lack one.
            if (as_text(find(descriptor, "type")) != "public-key") continue;
            const ByteView id = need_bytes(need(descriptor, "id"));
            auto cred = unwrap_credential(wrap_key.view(), rp_id_hash, id);
            if (!cred) continue;
            // Without user verification a level 3 credential is passed over as if it were unknown.
            // Level 2 asks that the credential be named by its ID, which is the case for each
            // entry here, so it needs no test.
            if (cred->protection >= 3 && !uv) continue;  // userVerificationRequired
            return Found{Bytes(id.begin(), id.end()), std::move(*cred)};
        }
        return std::nullopt;
    }

    // --- makeCredential

    Bytes make_credential(const cbor_item_t* req, Exchange& ex) {
        const ByteView cdh = need_bytes(need(req, 1));
        const cbor_item_t* rp = need_map(need(req, 2));
        const std::string_view rp_id = need_text(need(rp, "id"));
        const cbor_item_t* user = need_map(need(req, 3));
        // The user ID must be present and be a byte string, but it is neither kept nor returned.
        need_bytes(need(user, "id"));
        const cbor_item_t* params = need(req, 4);
        if (!is_array(params)) fail(ctap::kCborUnexpectedType);
        // The platform may offer several algorithms; ES256 anywhere in the list is enough. The
        // loop still runs to the end, so a later entry that is not a map is refused.
        bool es256 = false;
        for (std::size_t i = 0; i < cbor_array_size(params); ++i) {
            const cbor_item_t* p = need_map(cbor_array_handle(params)[i]);
            if (as_text(find(p, "type")) == "public-key" && as_int(find(p, "alg")) == ctap::kCoseEs256)
                es256 = true;
        }
        if (!es256) fail(ctap::kUnsupportedAlgorithm);

        const cbor_item_t* extensions = find(req, 6);
        if (extensions != nullptr) need_map(extensions);
        const cbor_item_t* options = find(req, 7);
        if (options != nullptr) need_map(options);
        if (option(options, "rk", false)) fail(ctap::kUnsupportedOption);
        if (option(options, "uv", false)) fail(ctap::kUnsupportedOption);
        // Creation needs a touch, so a request to go without one is an error, unlike in
        // get_assertion().
        if (!option(options, "up", true)) fail(ctap::kInvalidOption);

        // Comes before the exclude list, so a bad PIN proof ends the command before any credential
        // is looked up.
        const bool uv = verify_uv(req, 8, cdh, ex);
        if (!uv && has_pin) fail(ctap::kPinRequired);

        const Bytes rp_id_hash = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(rp_id.data()),
                                                 rp_id.size()));
        // Passing true for `uv` lets level 3 credentials count as well, so a request is also
        // refused for one that an unverified lookup would hide. The touch comes first, so the
        // refusal is not given without a person at the key.
        if (find_credential(find(req, 5), rp_id_hash, true)) {
            require_touch(ex);
            fail(ctap::kCredentialExcluded);
        }

        bool hmac_secret = false;
        // 0 stands for "not requested". The credential then gets level 1, and the reply does not
        // mention credProtect.
        std::uint8_t protection = 0;
        if (const cbor_item_t* hs = find(extensions, "hmac-secret")) {
            if (!cbor_is_bool(hs)) fail(ctap::kCborUnexpectedType);
            hmac_secret = cbor_get_bool(hs);
        }
        if (const cbor_item_t* cp = find(extensions, "credProtect")) {
            const std::int64_t level = need_int(cp);
            if (level < 1 || level > 3) fail(ctap::kInvalidParameter);
            protection = static_cast<std::uint8_t>(level);
        }

        // The last point at which the request can be refused. A denied touch leaves no key behind
        // and does not raise the signature counter.
        require_touch(ex);

        const Pkey key = p256_generate();
        Credential cred;
        cred.scalar = p256_private_scalar(key.get());
        cred.point = p256_public_point(key.get());
        cred.protection = protection == 0 ? 1 : protection;
        cred.flags = hmac_secret ? kCredHmacSecret : 0;
        const Bytes id = wrap_credential(wrap_key.view(), rp_id_hash, cred);

        const bool with_extensions = hmac_secret || protection != 0;
        // The order is fixed by the format: 32 bytes of relying party hash, 1 of flags, 4 of
        // counter, then the model identifier, the ID with its 2-byte length, the public key and
        // the extensions. The first part is 32 + 1 + 4 = 37 bytes.
        Bytes auth_data = rp_id_hash;
        auth_data.push_back(static_cast<std::uint8_t>(ctap::kFlagUp | (uv ? ctap::kFlagUv : 0) |
                                                      ctap::kFlagAttested |
                                                      (with_extensions ? ctap::kFlagExtensions : 0)));
        // One counter serves all credentials and both commands. It is raised before use, so the
        // first signature of an instance carries 1.
        append_be(auth_data, ++sign_count, 4);
        auth_data.insert(auth_data.end(), kAaguid.begin(), kAaguid.end());
        append_be(auth_data, id.size(), 2);
        auth_data.insert(auth_data.end(), id.begin(), id.end());
        const Bytes cose = serialize(cose_key(cred.point, ctap::kCoseEs256));
        auth_data.insert(auth_data.end(), cose.begin(), cose.end());
        if (with_extensions) {
            Item ext = c_map((protection != 0 ? 1 : 0) + (hmac_secret ? 1 : 0));
            // Both names have 11 bytes, so canonical order is alphabetical and credProtect goes
            // first.
            if (protection != 0) put(ext, c_text("credProtect"), c_uint(protection));
            if (hmac_secret) put(ext, c_text("hmac-secret"), c_bool(true));
            const Bytes encoded = serialize(ext);
            auth_data.insert(auth_data.end(), encoded.begin(), encoded.end());
        }

        // The signature covers the authenticator data followed by the client data hash. The new
        // credential key itself signs, so the statement carries no certificate.
        Bytes to_sign = auth_data;
        to_sign.insert(to_sign.end(), cdh.begin(), cdh.end());
        Item statement = c_map(2);
        put(statement, c_text("alg"), c_int(ctap::kCoseEs256));
        put(statement, c_text("sig"), c_bytes(es256_sign(key.get(), to_sign)));

        Item reply = c_map(3);
        put(reply, c_int(1), c_text("packed"));
        put(reply, c_int(2), c_bytes(auth_data));
        put(reply, c_int(3), std::move(statement));
        return serialize(reply);
    }

    // --- getAssertion

    struct HmacRequest {
        std::uint8_t protocol;
        // Kept because the outputs must be encrypted with the same shared secret and protocol that
        // protected the salts.
        Secret shared;
        Secret salts;  // 32 or 64 bytes
    };

    HmacRequest hmac_request(const cbor_item_t* hs) {
        need_map(hs);
        const cbor_item_t* cose = need(hs, 1);
        const ByteView salt_enc = need_bytes(need(hs, 2));
        const ByteView salt_auth = need_bytes(need(hs, 3));
        // Without key 4 the request means protocol 1, which must still be one that this instance
        // offers. need_protocol() is not called then, so the protocol is recorded here as well.
        const cbor_item_t* p = find(hs, 4);
        const std::uint8_t protocol = p == nullptr ? std::uint8_t{1} : need_protocol(p);
        if (p == nullptr) {
            if (!protocol_supported(1)) fail(ctap::kInvalidParameter);
            last_protocol = 1;
        }
        HmacRequest request{protocol, shared_secret(protocol, cose), {}};
        if (!pin_verify(protocol, request.shared.view(), salt_enc, salt_auth))
            fail(ctap::kPinAuthInvalid);
        auto salts = pin_decrypt(protocol, request.shared, salt_enc);
        if (!salts || (salts->bytes.size() != 32 && salts->bytes.size() != 64))
            fail(ctap::kInvalidLength);
        request.salts = std::move(*salts);
        return request;
    }

    Bytes hmac_output(const HmacRequest& request, ByteView credential_id, bool uv) {
        Bytes label(credential_id.begin(), credential_id.end());
        // The last byte separates verified from unverified use: the same credential and salt give
        // different outputs with and without a PIN.
        label.push_back(uv ? 0x01 : 0x00);
        const Secret cred_random(hmac_sha256(cred_random_key.view(), label));
        Secret outputs;
        // One 32-byte output for each 32-byte salt, so 64 bytes of salts give 64 bytes.
        // hmac_request() has made sure that the length is 32 or 64, which keeps subspan() in
        // range.
        for (std::size_t at = 0; at < request.salts.bytes.size(); at += 32) {
            const Bytes one = hmac_sha256(cred_random.view(), request.salts.view().subspan(at, 32));
            outputs.bytes.insert(outputs.bytes.end(), one.begin(), one.end());
        }
        return pin_encrypt(request.protocol, request.shared, outputs.view());
    }

    Bytes get_assertion(const cbor_item_t* req, Exchange& ex) {
        const std::string_view rp_id = need_text(need(req, 1));
        const ByteView cdh = need_bytes(need(req, 2));
        const cbor_item_t* extensions = find(req, 4);
        if (extensions != nullptr) need_map(extensions);
        const cbor_item_t* options = find(req, 5);
        if (options != nullptr) need_map(options);
        // rk is refused here even when it is false, while uv is refused when it is true.
        if (find(options, "rk") != nullptr) fail(ctap::kUnsupportedOption);
        if (option(options, "uv", false)) fail(ctap::kUnsupportedOption);
        const bool up = option(options, "up", true);

        const bool uv = verify_uv(req, 6, cdh, ex);
        const Bytes rp_id_hash = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(rp_id.data()),
                                                 rp_id.size()));
        const auto found = find_credential(find(req, 3), rp_id_hash, uv);

        // hmac-secret is checked before the touch and only answered with one:
        // a silent probe never yields a secret.
        std::optional<HmacRequest> hmac;
        if (const cbor_item_t* hs = find(extensions, "hmac-secret"); hs != nullptr && up)
            hmac = hmac_request(hs);

        // The touch comes before "no credentials", so that only a person
        // at the key learns whether it holds one (a silent probe does learn it).
        if (up) require_touch(ex);
        if (!found) fail(ctap::kNoCredentials);

        Bytes hmac_enc;
        // For a credential made without hmac-secret the request is passed over: the assertion
        // succeeds without extension data. An empty hmac_enc stands for that below.
        if (hmac && (found->cred.flags & kCredHmacSecret) != 0) hmac_enc = hmac_output(*hmac, found->id, uv);

        Bytes auth_data = rp_id_hash;
        // There is no attested part here, so an assertion with PIN and hmac-secret has 0x01 | 0x04
        // | 0x80 = 0x85. A silent probe leaves the first bit clear but is still signed.
        auth_data.push_back(static_cast<std::uint8_t>((up ? ctap::kFlagUp : 0) | (uv ? ctap::kFlagUv : 0) |
                                                      (hmac_enc.empty() ? 0 : ctap::kFlagExtensions)));
        append_be(auth_data, ++sign_count, 4);
        if (!hmac_enc.empty()) {
            Item ext = c_map(1);
            put(ext, c_text("hmac-secret"), c_bytes(hmac_enc));
            const Bytes encoded = serialize(ext);
            auth_data.insert(auth_data.end(), encoded.begin(), encoded.end());
        }

        // Rebuilt from the decrypted ID for this one signature and freed on return.
        const Pkey key = p256_from(found->cred.point, &found->cred.scalar);
        if (!key) fail(ctap::kOther);
        Bytes to_sign = auth_data;
        to_sign.insert(to_sign.end(), cdh.begin(), cdh.end());

        Item descriptor = c_map(2);
        put(descriptor, c_text("id"), c_bytes(found->id));
        put(descriptor, c_text("type"), c_text("public-key"));
        Item reply = c_map(3);
        put(reply, c_int(1), std::move(descriptor));
        put(reply, c_int(2), c_bytes(auth_data));
        put(reply, c_int(3), c_bytes(es256_sign(key.get(), to_sign)));
        return serialize(reply);
    }

    // --- CBOR dispatch: status byte, then the reply map if any.

    Bytes cbor_command(ByteView message, Exchange& ex) {
        if (message.empty()) return {ctap::kInvalidLength};
        if (message.size() > ctap::kMaxMsgSize) return {ctap::kRequestTooLarge};
        try {
            Item request;
            if (message.size() > 1) {
                cbor_load_result result{};
                // Byte 0 is the command, the rest must be exactly one CBOR map; bytes left over
                // after it are an error. A message of just the command byte leaves `req` null,
                // which getInfo accepts and the other handlers refuse.
                request.reset(cbor_load(message.data() + 1, message.size() - 1, &result));
                if (!request || result.read != message.size() - 1) return {ctap::kInvalidCbor};
                if (!is_map(request.get())) return {ctap::kCborUnexpectedType};
            }
            const cbor_item_t* req = request.get();
            Bytes body;
            switch (message[0]) {
                case ctap::kGetInfo: body = get_info(); break;
                case ctap::kClientPin:
                    if (req == nullptr) fail(ctap::kMissingParameter);
                    body = client_pin(req);
                    break;
                case ctap::kMakeCredential:
                    if (req == nullptr) fail(ctap::kMissingParameter);
                    body = make_credential(req, ex);
                    break;
                case ctap::kGetAssertion:
                    if (req == nullptr) fail(ctap::kMissingParameter);
                    body = get_assertion(req, ex);
                    break;
                // An assertion answers with a single credential, the first match in the list, so
                // there is no next one to give.
                case ctap::kGetNextAssertion: fail(ctap::kNotAllowed);
                default: fail(ctap::kInvalidCommand);
            }
            body.insert(body.begin(), ctap::kOk);
            return body;
        } catch (const CtapStatus& status) {
            return {status.code};
        } catch (const std::exception&) {
            // Failures of OpenSSL or of memory become a status too, so the platform gets a reply
            // and not an I/O error.
            return {ctap::kOther};
        }
    }

    // --- CTAPHID

    void dispatch(std::uint32_t cid, std::uint8_t cmd, ByteView payload, std::deque<Report>& out) {
        switch (cmd) {
            case hid::kPing: send(out, cid, hid::kPing, payload); return;
            case hid::kCbor: {
                Exchange ex{out, cid};
                const Bytes reply = cbor_command(payload, ex);
                send(out, cid, hid::kCbor, reply);
                return;
            }
            // Commands run to the end inside the write of their last report, so
            // there is nothing left to cancel by the time CANCEL is read.
            case hid::kCancel: return;
            case hid::kMsg:
            default: send_error(out, cid, hid::kErrInvalidCmd); return;
        }
    }

    void init(std::uint32_t cid, ByteView nonce, std::deque<Report>& out) {
        // The nonce must have 8 bytes. It is echoed so that a caller on the shared broadcast
        // channel can recognize its own reply.
        if (nonce.size() != 8) {
            send_error(out, cid, hid::kErrInvalidLen);
            return;
        }
        // INIT on a channel with a half-sent message resets it; a message on another channel is
        // left alone.
        if (pending.active && pending.cid == cid) pending = Pending{};
        std::uint32_t assigned = cid;
        if (cid == hid::kBroadcast) {
            assigned = next_cid++;
            if (next_cid == hid::kBroadcast) next_cid = 1;
        }
        // 8 bytes of nonce, 4 for the channel and 5 fixed ones that end in the capability flags,
        // 17 in all. The reply goes out on the channel the request came in on, which for a new
        // caller is still broadcast.
        Bytes reply(nonce.begin(), nonce.end());
        append_be(reply, assigned, 4);
        reply.insert(reply.end(), {2, 1, 0, 0, hid::kCapCbor | hid::kCapNoMsg});
        send(out, cid, hid::kInit, reply);
    }

    bool channel_open(std::uint32_t cid) const { return cid != 0 && cid < next_cid; }

    // Adds one report to the message being assembled and runs the message once it is complete. As
    // dispatch() is called from here, the reply is in `out` by the time this returns.
    void report(const Report& r, std::deque<Report>& out) {
        const std::uint32_t cid = (std::uint32_t{r[0]} << 24) | (std::uint32_t{r[1]} << 16) |
                                  (std::uint32_t{r[2]} << 8) | std::uint32_t{r[3]};
        if ((r[4] & 0x80) == 0) {  // continuation
            if (!pending.active || pending.cid != cid) return;  // stray: ignored
            if (r[4] != pending.next_seq) {
                // A gap or a repeat drops the whole message, so the platform has to send it again
                // from the start.
                pending = Pending{};
                send_error(out, cid, hid::kErrInvalidSeq);
                return;
            }
            ++pending.next_seq;
            // The last report is padded, so just the missing bytes are taken. Of a 100-byte
            // message the first report brings 57, and this one 43 of its 59.
            const std::size_t n = std::min(pending.length - pending.data.size(), hid::kContData);
            const auto body = r.begin() + 5;
            pending.data.insert(pending.data.end(), body, body + static_cast<std::ptrdiff_t>(n));
        } else {
            const std::uint8_t cmd = r[4] & 0x7f;
            const std::size_t length = (std::size_t{r[5]} << 8) | r[6];
            if (cid == 0) {
                send_error(out, cid, hid::kErrInvalidChannel);
                return;
            }
            // Comes before the channel and busy checks, since INIT is how a caller gets a channel
            // and how it resets one.
            if (cmd == hid::kInit) {
                init(cid, ByteView(r).subspan(7, std::min(length, hid::kInitData)), out);
                return;
            }
            if (cid == hid::kBroadcast || !channel_open(cid)) {
                send_error(out, cid, hid::kErrInvalidChannel);
                return;
            }
            if (pending.active && pending.cid != cid) {
                send_error(out, cid, hid::kErrChannelBusy);
                return;
            }
            if (pending.active) {  // a new request in the middle of one
                pending = Pending{};
                send_error(out, cid, hid::kErrInvalidSeq);
                return;
            }
            // The two length bytes can announce up to 65535, more than 128 continuations can
            // bring.
            if (length > hid::kMaxPayload) {
                send_error(out, cid, hid::kErrInvalidLen);
                return;
            }
            pending = Pending{true, cid, cmd, length, 0, {}};
            const std::size_t n = std::min(length, hid::kInitData);
            pending.data.assign(r.begin() + 7, r.begin() + 7 + static_cast<std::ptrdiff_t>(n));
        }
        // A message of up to 57 bytes, an empty one included, is complete with its first report.
        if (pending.active && pending.data.size() == pending.length) {
            // Taken out and cleared before the command runs, so a report written from the touch
            // callback finds nothing pending and cannot alter the data in use.
            const Pending done = std::move(pending);
            pending = Pending{};
            dispatch(done.cid, done.cmd, done.data, out);
        }
    }
};

namespace {

// Dummy paths handed to fido_dev_open(), looked up by the open callback.
struct Registry {
    std::mutex mutex;
    // Weak, so the registry does not keep a State alive. io_open() takes a shared reference for as
    // long as the connection lasts.
    std::map<std::string, std::weak_ptr<SoftAuthenticator::State>> keys;
    std::uint64_t next = 1;
};

// Built on first use, so it is ready even for an authenticator that is itself a global object.
Registry& registry() {
    static Registry r;
    return r;
}

// What libfido2 holds as its I/O handle: one opened device. Its replies are
// guarded by the state's mutex.
struct Connection {
    // Shared ownership: an open device goes on working after its SoftAuthenticator is destroyed,
    // though its path can no longer be opened.
    std::shared_ptr<SoftAuthenticator::State> state;
    std::deque<Report> replies;
};

// Called from C code, which an exception must not cross, so all failures come back as null. An
// unknown path and a key that is not present look the same.
void* io_open(const char* path) {
    try {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.keys.find(path == nullptr ? std::string() : std::string(path));
        if (it == r.keys.end()) return nullptr;
        auto state = it->second.lock();
        if (!state || !state->present) return nullptr;
        return new Connection{std::move(state), {}};
    } catch (...) {
        return nullptr;
    }
}

void io_close(void* handle) { delete static_cast<Connection*>(handle); }

int io_read(void* handle, unsigned char* buf, std::size_t len, int /*ms*/) {
    auto* c = static_cast<Connection*>(handle);
    // The buffer must hold a whole report, as a report is not handed over in pieces. The timeout
    // is unused, because waiting would not bring another reply.
    if (c == nullptr || buf == nullptr || len < hid::kReportSize || !c->state->present) return -1;
    std::lock_guard lock(c->state->mutex);
    if (c->replies.empty()) return -1;  // every reply is queued before its request returns
    std::copy(c->replies.front().begin(), c->replies.front().end(), buf);
    c->replies.pop_front();
    return static_cast<int>(hid::kReportSize);
}

// libfido2 writes a report-ID byte (0) before the 64-byte report.
int io_write(void* handle, const unsigned char* buf, std::size_t len) {
    auto* c = static_cast<Connection*>(handle);
    if (c == nullptr || buf == nullptr || !c->state->present) return -1;
    const unsigned char* data = buf;
    if (len == hid::kReportSize + 1 && buf[0] == 0)
        ++data;
    else if (len != hid::kReportSize)
        return -1;
    try {
        Report r;
        std::copy_n(data, hid::kReportSize, r.begin());
        std::lock_guard lock(c->state->mutex);
        // A new request (CANCEL aside, which may come from another thread in
        // the middle of an exchange): what is still unread belongs to an
        // exchange the caller gave up on.
        if ((r[4] & 0x80) != 0 && (r[4] & 0x7f) != hid::kCancel) c->replies.clear();
        c->state->report(r, c->replies);
    } catch (...) {
        return -1;
    }
    // The count includes the report-ID byte, because libfido2 compares it with the length it
    // passed in.
    return static_cast<int>(len);
}

}  // namespace

SoftAuthenticator::SoftAuthenticator(std::span<const std::uint8_t> device_secret)
    : SoftAuthenticator(device_secret, Options{}) {}

SoftAuthenticator::SoftAuthenticator(std::span<const std::uint8_t> device_secret, Options options)
    : state_(std::make_shared<State>()) {
    if (device_secret.size() < 16) throw std::invalid_argument("device secret shorter than 16 bytes");
    std::vector<std::uint8_t> seen;
    for (const std::uint8_t p : options.pin_protocols) {
        if ((p != 1 && p != 2) || std::find(seen.begin(), seen.end(), p) != seen.end())
            throw std::invalid_argument("PIN protocols must be 1 and/or 2, each once");
        seen.push_back(p);
    }
    if (seen.empty()) throw std::invalid_argument("at least one PIN protocol is needed");
    state_->protocols = std::move(seen);

    static constexpr std::string_view kSalt = "kessvane soft authenticator";
    const ByteView salt(reinterpret_cast<const std::uint8_t*>(kSalt.data()), kSalt.size());
    // Two keys from one secret, kept apart by their labels. Both are deterministic, so another
    // authenticator with the same device secret accepts the IDs made by this one. A change to the
    // salt or a label would void them.
    state_->wrap_key = Secret(hkdf_sha256(device_secret, salt, "credential wrapping key", 32));
    state_->cred_random_key = Secret(hkdf_sha256(device_secret, salt, "hmac-secret CredRandom key", 32));
    // Has to come before the registration below: once the path is in the registry, io_open() can
    // reach this State.
    state_->new_power_state();

    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The counter is not reused, so a path left over from a destroyed authenticator cannot reach a
    // newer one.
    path_ = "soft-authenticator:" + std::to_string(r.next++);
    r.keys.emplace(path_, state_);
}

SoftAuthenticator::~SoftAuthenticator() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.keys.erase(path_);
}

void SoftAuthenticator::set_touch(Touch outcome) {
    set_touch([outcome] { return outcome; });
}

// An empty function restores the default, in which each touch is given.
void SoftAuthenticator::set_touch(std::function<Touch()> decide) {
    std::lock_guard lock(state_->touch_mutex);
    state_->touch = std::move(decide);
}

int SoftAuthenticator::touch_count() const { return state_->touches; }

// Sets a PIN without the protocol exchange, with the length limits of unpad_pin(). It replaces an
// existing PIN without asking for it and refills the retries, so it also lifts a block.
void SoftAuthenticator::set_pin(std::string_view pin) {
    if (pin.size() < 4 || pin.size() > 63) throw std::invalid_argument("a PIN has 4 to 63 bytes");
    std::lock_guard lock(state_->mutex);
    state_->store_pin(ByteView(reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size()));
}

bool SoftAuthenticator::pin_set() const { return state_->has_pin; }

int SoftAuthenticator::pin_retries() const { return state_->retries; }

int SoftAuthenticator::pin_token_attempts() const { return state_->token_attempts; }

int SoftAuthenticator::last_pin_protocol() const { return state_->last_protocol; }

// Waits for a command that is running on another thread. Connections stay open with their
// channels, but the platform has to fetch a new key-agreement key and token.
void SoftAuthenticator::power_cycle() {
    std::lock_guard lock(state_->mutex);
    state_->new_power_state();
}

// Takes no lock, so the key can be pulled in the middle of a command, for example from the touch
// callback. The command still finishes, but its reply cannot be read while the key is absent.
void SoftAuthenticator::set_present(bool present) { state_->present = present; }

const std::string& SoftAuthenticator::path() const { return path_; }

fido_dev_t* open_soft_device(SoftAuthenticator& authenticator) {
    fido_dev_t* dev = fido_dev_new();
    if (dev == nullptr) return nullptr;
    const fido_dev_io_t io{&io_open, &io_close, &io_read, &io_write};
    // The callbacks must be in place before the open, because the path means nothing to the
    // system's own HID access. fido_dev_open() already exchanges INIT and getInfo through them. On
    // success the caller owns the device and must close and free it.
    if (fido_dev_set_io_functions(dev, &io) != FIDO_OK ||
        fido_dev_open(dev, authenticator.path().c_str()) != FIDO_OK) {
        fido_dev_free(&dev);
        return nullptr;
    }
    return dev;
}

// A failed open does not throw; it leaves `dev_` null.
SoftDevice::SoftDevice(SoftAuthenticator& authenticator) : dev_(open_soft_device(authenticator)) {}

SoftDevice::~SoftDevice() {
    if (dev_ != nullptr) {
        fido_dev_close(dev_);
        fido_dev_free(&dev_);
    }
}

// Passes ownership to the caller, who must then close and free the device. With `dev_` null the
// destructor does nothing.
fido_dev_t* SoftDevice::release() {
    fido_dev_t* dev = dev_;
    dev_ = nullptr;
    return dev;
}

}  // namespace kessvane::testing
