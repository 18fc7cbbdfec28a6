// The software security key driven through libfido2's public client API only,
// the way product code will drive a real key.

#include "support/soft_authenticator.h"

#include <fido.h>
#include <fido/es256.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kessvane::testing::device_secret;
using kessvane::testing::open_soft_device;
using kessvane::testing::SoftAuthenticator;
using kessvane::testing::SoftDevice;
using kessvane::testing::Touch;
using Bytes = std::vector<std::uint8_t>;

// make_credential registers under this relying party and AssertRequest defaults to it, so the two
// agree unless a test overrides the second. The probe test does so with another name and must then
// get FIDO_ERR_NO_CREDENTIALS.
constexpr const char* kRp = "kessvane.test";
constexpr const char* kPin = "4321";
constexpr const char* kWrongPin = "0000";
// Tests mask Assertion::flags with these two bits: user presence (a touch) and user verification
// (here, a PIN).
constexpr std::uint8_t kFlagUp = 0x01;  // authenticator data flags
constexpr std::uint8_t kFlagUv = 0x04;

// 32 bytes suits both uses here: a SHA-256 sized client data hash and an hmac-secret salt. Equal
// fills give equal salts, which the stability checks rely on.
Bytes filled(std::uint8_t fill) {
    return Bytes(32, fill);
}

// es256_pk_free wants the address of a pointer and nulls it, so the by-value parameter supplies a
// local one to hand over.
struct PkFree {
    void operator()(es256_pk_t* pk) const { es256_pk_free(&pk); }
};

// What has to outlive registration: the id goes into the allow list of later assertions, and the
// public key checks their signatures. Owning pk through unique_ptr makes the struct move-only.
struct Credential {
    Bytes id;
    std::unique_ptr<es256_pk_t, PkFree> pk;
};

// fido_dev_make_cred with hmac-secret (and credProtect when `protection` is
// set); on success the credential must pass libfido2's self-attestation check.
int make_credential(fido_dev_t* dev, const char* pin, Credential* out, int protection = 0) {
    // The helper returns a value, so it can use only EXPECT, not ASSERT. A failed setter is
    // recorded and the run continues to the free at the end.
    fido_cred_t* cred = fido_cred_new();
    const Bytes cdh = filled(0x11);
    const Bytes user = filled(0x22);
    EXPECT_EQ(fido_cred_set_type(cred, COSE_ES256), FIDO_OK);
    EXPECT_EQ(fido_cred_set_clientdata_hash(cred, cdh.data(), cdh.size()), FIDO_OK);
    EXPECT_EQ(fido_cred_set_rp(cred, kRp, "Kessvane"), FIDO_OK);
    EXPECT_EQ(fido_cred_set_user(cred, user.data(), user.size(), "someone", "Someone", nullptr),
              FIDO_OK);
    EXPECT_EQ(fido_cred_set_extensions(cred, FIDO_EXT_HMAC_SECRET), FIDO_OK);
    // Zero leaves credProtect out of the request altogether.
    if (protection != 0) {
        EXPECT_EQ(fido_cred_set_prot(cred, protection), FIDO_OK);
    }
    // The code is returned rather than checked here, because several tests expect a refusal. A
    // null pin sends no PIN.
    const int rc = fido_dev_make_cred(dev, cred, pin);
    // Tests that care only about the return code pass a null out, which also skips the
    // self-attestation check.
    if (rc == FIDO_OK && out != nullptr) {
        EXPECT_EQ(fido_cred_verify_self(cred), FIDO_OK);
        // The id is copied because the pointer belongs to cred, which is freed below.
        out->id.assign(fido_cred_id_ptr(cred), fido_cred_id_ptr(cred) + fido_cred_id_len(cred));
        out->pk.reset(es256_pk_new());
        EXPECT_EQ(es256_pk_from_ptr(out->pk.get(), fido_cred_pubkey_ptr(cred),
                                    fido_cred_pubkey_len(cred)),
                  FIDO_OK);
    }
    fido_cred_free(&cred);
    return rc;
}

// The defaults describe a failed request: verified stays -1, which differs from FIDO_OK (0), and
// the secret stays empty. Tests should look at rc before reading the other fields.
struct Assertion {
    int rc = -1;
    Bytes secret;  // hmac-secret output, empty when none
    std::uint8_t flags = 0;
    int verified = -1;  // fido_assert_verify against the credential's key
};

// Callers use designated initializers, which must follow the declaration order, so reordering
// these fields breaks calls such as {.salt = &salt, .pin = kPin}. The salt is borrowed and must
// live until get_assertion returns.
struct AssertRequest {
    const Bytes* salt = nullptr;  // hmac-secret salt, none when null
    const char* pin = nullptr;
    // Omitted, the key applies its default and asks for a touch; FIDO_OPT_FALSE makes the request
    // a silent probe.
    fido_opt_t up = FIDO_OPT_OMIT;
    const char* rp = kRp;
};

// Runs one assertion with a single allowed credential and copies the results out before the
// libfido2 object is freed. Refusals come back in rc, so a test can expect them.
Assertion get_assertion(fido_dev_t* dev, const Credential& cred, const AssertRequest& req) {
    fido_assert_t* a = fido_assert_new();
    const Bytes cdh = filled(0x33);
    EXPECT_EQ(fido_assert_set_clientdata_hash(a, cdh.data(), cdh.size()), FIDO_OK);
    EXPECT_EQ(fido_assert_set_rp(a, req.rp), FIDO_OK);
    EXPECT_EQ(fido_assert_allow_cred(a, cred.id.data(), cred.id.size()), FIDO_OK);
    if (req.salt != nullptr) {
        EXPECT_EQ(fido_assert_set_extensions(a, FIDO_EXT_HMAC_SECRET), FIDO_OK);
        EXPECT_EQ(fido_assert_set_hmac_salt(a, req.salt->data(), req.salt->size()), FIDO_OK);
    }
    if (req.up != FIDO_OPT_OMIT) {
        EXPECT_EQ(fido_assert_set_up(a, req.up), FIDO_OK);
    }
    Assertion out;
    out.rc = fido_dev_get_assert(dev, a, req.pin);
    // One allowed credential should yield exactly one statement, so index 0 is the only one read.
    // With any other count the defaults remain.
    if (out.rc == FIDO_OK && fido_assert_count(a) == 1) {
        out.flags = fido_assert_flags(a, 0);
        if (const unsigned char* s = fido_assert_hmac_secret_ptr(a, 0))
            out.secret.assign(s, s + fido_assert_hmac_secret_len(a, 0));
        // The signature is checked with the key saved at registration, against the hash, relying
        // party and options set on this same request. That is why a reply whose extensions differ
        // from those asked for fails here even when rc is FIDO_OK.
        out.verified = fido_assert_verify(a, 0, COSE_ES256, cred.pk.get());
    }
    fido_assert_free(&a);
    return out;
}

// Asks through the client API, so the number can be compared with the key's own pin_retries(). The
// initial -1 cannot pass for a real count.
int retries_reported(fido_dev_t* dev) {
    int retries = -1;
    EXPECT_EQ(fido_dev_get_retry_count(dev, &retries), FIDO_OK);
    return retries;
}

// gtest builds a new fixture for each test, so the counters and PIN state of one test do not reach
// the next. The keys are members and therefore outlive the SoftDevice handles opened in a test
// body.
class SoftKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fido_init(0); }

    SoftAuthenticator key_a{device_secret(0xa1)};
    SoftAuthenticator key_b{device_secret(0xb2)};
};

// --- hmac-secret over each PIN protocol libfido2 may pick ------------------

struct ProtocolCase {
    std::vector<std::uint8_t> advertised;
    int used;  // what libfido2 ends up speaking
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ProtocolCase.
void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << "advertised";
    for (const auto p : c.advertised) *os << ' ' << int(p);
    *os << ", used " << c.used;
}

// The keys are built in the test body instead of here, since their options come from the
// parameter.
class SoftKeyProtocolTest : public ::testing::TestWithParam<ProtocolCase> {
protected:
    static void SetUpTestSuite() { fido_init(0); }
};

// Changes one input at a time (salt, user verification, device) and expects a different secret for
// each, while a repeated request gives the same one. Key a gets its PIN through the client, so the
// PIN setup also runs over the protocol under test; key b stays without a PIN.
TEST_P(SoftKeyProtocolTest, HmacSecretIsStablePerSaltUserVerificationAndDevice) {
    const ProtocolCase& param = GetParam();
    SoftAuthenticator a(device_secret(0xa1), {param.advertised});
    SoftAuthenticator b(device_secret(0xb2), {param.advertised});
    SoftDevice da(a);
    SoftDevice db(b);
    ASSERT_TRUE(da && db);

    fido_cbor_info_t* info = fido_cbor_info_new();
    ASSERT_EQ(fido_dev_get_cbor_info(da.get(), info), FIDO_OK);
    EXPECT_EQ(fido_cbor_info_protocols_len(info), param.advertised.size());
    fido_cbor_info_free(&info);
    EXPECT_FALSE(fido_dev_has_pin(da.get()));

    ASSERT_EQ(fido_dev_set_pin(da.get(), kPin, nullptr), FIDO_OK);
    EXPECT_TRUE(a.pin_set());
    EXPECT_EQ(a.last_pin_protocol(), param.used);

    Credential cred;
    ASSERT_EQ(make_credential(da.get(), kPin, &cred), FIDO_OK);

    const Bytes salt1 = filled(0x01);
    const Bytes salt2 = filled(0x02);
    const Assertion first = get_assertion(da.get(), cred, {.salt = &salt1, .pin = kPin});
    const Assertion again = get_assertion(da.get(), cred, {.salt = &salt1, .pin = kPin});
    const Assertion other_salt = get_assertion(da.get(), cred, {.salt = &salt2, .pin = kPin});
    // No PIN means no user verification, yet the key still returns a secret, a different one for
    // the same salt. Whoever derives something from it must therefore keep to one way of asking.
    const Assertion without_uv = get_assertion(da.get(), cred, {.salt = &salt1});
    for (const Assertion* x : {&first, &again, &other_salt, &without_uv}) {
        ASSERT_EQ(x->rc, FIDO_OK);
        EXPECT_EQ(x->verified, FIDO_OK);
        EXPECT_EQ(x->secret.size(), 32u);
    }
    EXPECT_EQ(a.last_pin_protocol(), param.used);
    EXPECT_EQ(first.secret, again.secret);
    EXPECT_NE(first.secret, other_salt.secret);
    EXPECT_NE(first.secret, without_uv.secret);
    EXPECT_TRUE(first.flags & kFlagUv);
    EXPECT_FALSE(without_uv.flags & kFlagUv);

    // Another key, its own credential, the same salt: another secret.
    Credential cred_b;
    ASSERT_EQ(make_credential(db.get(), nullptr, &cred_b), FIDO_OK);
    const Assertion on_b = get_assertion(db.get(), cred_b, {.salt = &salt1});
    ASSERT_EQ(on_b.rc, FIDO_OK);
    EXPECT_EQ(on_b.secret.size(), 32u);
    // The comparison is with without_uv, not first: both used salt1 without a PIN, so the missing
    // user verification cannot explain the difference.
    EXPECT_NE(on_b.secret, without_uv.secret);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SoftKeyProtocolTest,
                         ::testing::Values(ProtocolCase{{1}, 1}, ProtocolCase{{2}, 2},
                                           ProtocolCase{{1, 2}, 2}),
                         [](const auto& info) {
                             // Test names may not contain spaces or punctuation and must be
                             // unique; {1, 2} becomes Advertised12.
                             std::string name = "Advertised";
                             for (const auto p : info.param.advertised) name += std::to_string(p);
                             return name;
                         });

// --- the silent probe -------------------------------------------------------

TEST_F(SoftKeyTest, ProbeAsksForNoTouchAndSpendsNoPinTry) {
    key_a.set_pin(kPin);
    key_b.set_pin(kPin);
    SoftDevice da(key_a);
    SoftDevice db(key_b);
    ASSERT_TRUE(da && db);
    Credential cred;
    ASSERT_EQ(make_credential(da.get(), kPin, &cred), FIDO_OK);
    // Taken after enrolment, which itself needed a touch and a PIN, so any later rise comes from
    // the probes.
    const int touches_a = key_a.touch_count();
    const int attempts_a = key_a.pin_token_attempts();

    const Assertion own = get_assertion(da.get(), cred, {.up = FIDO_OPT_FALSE});
    EXPECT_EQ(own.rc, FIDO_OK);
    EXPECT_EQ(own.verified, FIDO_OK);
    EXPECT_FALSE(own.flags & kFlagUp) << "no user presence claimed";
    EXPECT_EQ(key_a.touch_count(), touches_a);
    EXPECT_EQ(key_a.pin_token_attempts(), attempts_a);

    // A credential made by another key and one asked for under another relying party get the same
    // answer, again without a touch or a PIN try.
    EXPECT_EQ(get_assertion(db.get(), cred, {.up = FIDO_OPT_FALSE}).rc, FIDO_ERR_NO_CREDENTIALS);
    EXPECT_EQ(get_assertion(da.get(), cred, {.up = FIDO_OPT_FALSE, .rp = "elsewhere.test"}).rc,
              FIDO_ERR_NO_CREDENTIALS);
    EXPECT_EQ(key_b.touch_count(), 0);
    EXPECT_EQ(key_b.pin_token_attempts(), 0);
    EXPECT_EQ(key_b.pin_retries(), 8);
    EXPECT_EQ(key_a.touch_count(), touches_a);
}

// A salt in a silent probe is no error: rc is FIDO_OK with an empty secret. Success alone
// therefore does not show that a secret arrived.
TEST_F(SoftKeyTest, ProbeWithHmacSaltGivesNoSecret) {
    SoftDevice da(key_a);
    Credential cred;
    ASSERT_EQ(make_credential(da.get(), nullptr, &cred), FIDO_OK);
    const Bytes salt = filled(0x01);
    const Assertion probe = get_assertion(da.get(), cred, {.salt = &salt, .up = FIDO_OPT_FALSE});
    EXPECT_EQ(probe.rc, FIDO_OK);
    EXPECT_TRUE(probe.secret.empty());
    // libfido2 then refuses to verify it: the extensions it asked for and the
    // ones it got differ.
    EXPECT_EQ(probe.verified, FIDO_ERR_INVALID_PARAM);
}

TEST_F(SoftKeyTest, CancelLeavesNoStrayReply) {
    SoftDevice da(key_a);
    Credential cred;
    ASSERT_EQ(make_credential(da.get(), nullptr, &cred), FIDO_OK);
    // Nothing is pending here. If the cancel queued a reply, the next request would read it as its
    // own answer, which the probe below would show.
    EXPECT_EQ(fido_dev_cancel(da.get()), FIDO_OK);
    EXPECT_EQ(get_assertion(da.get(), cred, {.up = FIDO_OPT_FALSE}).rc, FIDO_OK);
}

// --- wrong PINs -------------------------------------------------------------

TEST_F(SoftKeyTest, WrongPinsCountDownThenBlock) {
    key_a.set_pin(kPin);
    SoftDevice da(key_a);
    Credential cred;
    ASSERT_EQ(make_credential(da.get(), kPin, &cred), FIDO_OK);
    const Bytes salt = filled(0x01);

    // The rows run in order on one key and the state carries over, so inserting or moving a row
    // changes the expected values of those after it.
    struct Step {
        bool power_cycle_first;
        const char* pin;
        int rc;
        int retries_after;
    };
    // Two counts are at work. Three wrong PINs in a row block the key until a power cycle, which
    // clears the block but not the tries: 5 left, then a wrong PIN, gives 4. Only a right PIN
    // restores 8. In the last round the tries go from 1 to 0 on the second wrong PIN, so the
    // permanent block comes before the three-in-a-row one.
    const Step steps[] = {
        {false, kWrongPin, FIDO_ERR_PIN_INVALID, 7},
        {false, kWrongPin, FIDO_ERR_PIN_INVALID, 6},
        {false, kWrongPin, FIDO_ERR_PIN_AUTH_BLOCKED, 5},  // third in a row
        {false, kPin, FIDO_ERR_PIN_AUTH_BLOCKED, 5},       // even the right one, no try spent
        {true, kPin, FIDO_OK, 8},                          // after a power cycle: back to 8
        {false, kWrongPin, FIDO_ERR_PIN_INVALID, 7},
        {false, kWrongPin, FIDO_ERR_PIN_INVALID, 6},
        {false, kWrongPin, FIDO_ERR_PIN_AUTH_BLOCKED, 5},
        {true, kWrongPin, FIDO_ERR_PIN_INVALID, 4},
        {false, kWrongPin, FIDO_ERR_PIN_INVALID, 3},
        {false, kWrongPin, FIDO_ERR_PIN_AUTH_BLOCKED, 2},
        {true, kWrongPin, FIDO_ERR_PIN_INVALID, 1},
        {false, kWrongPin, FIDO_ERR_PIN_BLOCKED, 0},  // the last try
        {true, kPin, FIDO_ERR_PIN_BLOCKED, 0},        // for good
    };
    // Starts from the current count because make_credential has already used the PIN.
    int attempts = key_a.pin_token_attempts();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        if (steps[i].power_cycle_first) key_a.power_cycle();
        EXPECT_EQ(get_assertion(da.get(), cred, {.salt = &salt, .pin = steps[i].pin}).rc,
                  steps[i].rc);
        // This counts requests, not tries spent: it rises on blocked steps too, where pin_retries
        // stays put.
        EXPECT_EQ(key_a.pin_token_attempts(), ++attempts);
        EXPECT_EQ(key_a.pin_retries(), steps[i].retries_after);
        EXPECT_EQ(retries_reported(da.get()), steps[i].retries_after);
    }
}

// Goes through setting, refusing to set again, and changing a PIN. Passing a null old PIN means a
// first setting, so it is refused once one exists.
TEST_F(SoftKeyTest, PinIsRequiredToMakeACredentialAndCanBeChanged) {
    SoftDevice da(key_a);
    ASSERT_EQ(fido_dev_set_pin(da.get(), kPin, nullptr), FIDO_OK);
    EXPECT_EQ(fido_dev_set_pin(da.get(), "5678", nullptr), FIDO_ERR_NOT_ALLOWED) << "already set";
    EXPECT_EQ(make_credential(da.get(), nullptr, nullptr), FIDO_ERR_PIN_REQUIRED);
    // The missing PIN is reported before the key asks for a touch.
    EXPECT_EQ(key_a.touch_count(), 0);

    ASSERT_EQ(fido_dev_set_pin(da.get(), "5678", kPin), FIDO_OK);
    EXPECT_EQ(make_credential(da.get(), kPin, nullptr), FIDO_ERR_PIN_INVALID);
    EXPECT_EQ(make_credential(da.get(), "5678", nullptr), FIDO_OK);
    // The old PIN cost one try (8 to 7), and the right one after it restored the count.
    EXPECT_EQ(key_a.pin_retries(), 8);
}

// --- touch ------------------------------------------------------------------

TEST_F(SoftKeyTest, TouchOutcomesReachTheCaller) {
    SoftDevice da(key_a);
    Credential cred;
    // Made before the loop installs its touch answers, so that the assertions have a credential
    // even in the denied and timeout cases.
    ASSERT_EQ(make_credential(da.get(), nullptr, &cred), FIDO_OK);
    const Bytes salt = filled(0x01);

    struct Case {
        Touch touch;
        int rc;
    };
    for (const Case c :
         {Case{Touch::Given, FIDO_OK}, Case{Touch::Denied, FIDO_ERR_OPERATION_DENIED},
          Case{Touch::Timeout, FIDO_ERR_USER_ACTION_TIMEOUT}}) {
        SCOPED_TRACE(static_cast<int>(c.touch));
        int asked = 0;
        // The callable holds a reference to asked, which ends with this iteration. The next pass
        // installs its own before sending a request, and no request follows the last pass.
        key_a.set_touch([&asked, c] {
            ++asked;
            return c.touch;
        });
        const int before = key_a.touch_count();
        EXPECT_EQ(make_credential(da.get(), nullptr, nullptr), c.rc);
        EXPECT_EQ(get_assertion(da.get(), cred, {.salt = &salt}).rc, c.rc);
        EXPECT_EQ(asked, 2);
        // touch_count counts touches asked for, so denied and timed-out ones are included.
        EXPECT_EQ(key_a.touch_count(), before + 2);
    }
}

// --- credProtect and an unplugged key --------------------------------------

TEST_F(SoftKeyTest, UserVerificationRequiredCredentialIsHiddenWithoutPin) {
    key_a.set_pin(kPin);
    SoftDevice da(key_a);
    Credential cred;
    ASSERT_EQ(make_credential(da.get(), kPin, &cred, FIDO_CRED_PROT_UV_REQUIRED), FIDO_OK);
    // Without a PIN the key answers as if the credential were not its own, so a silent probe
    // cannot find one made with this protection.
    EXPECT_EQ(get_assertion(da.get(), cred, {.up = FIDO_OPT_FALSE}).rc, FIDO_ERR_NO_CREDENTIALS);
    EXPECT_EQ(get_assertion(da.get(), cred, {.pin = kPin}).rc, FIDO_OK);
}

// A handle opened before the key went away fails in transport, and opening a new one gives null.
// After the key returns, a new handle still finds the old credential.
TEST_F(SoftKeyTest, UnpluggedKeyFailsTransport) {
    SoftDevice da(key_a);
    Credential cred;
    ASSERT_EQ(make_credential(da.get(), nullptr, &cred), FIDO_OK);
    key_a.set_present(false);
    EXPECT_EQ(get_assertion(da.get(), cred, {.up = FIDO_OPT_FALSE}).rc, FIDO_ERR_TX);
    EXPECT_EQ(open_soft_device(key_a), nullptr);
    key_a.set_present(true);
    SoftDevice again(key_a);
    ASSERT_TRUE(again);
    EXPECT_EQ(get_assertion(again.get(), cred, {.up = FIDO_OPT_FALSE}).rc, FIDO_OK);
}

}  // namespace
