#include "platform/pbkdf2_sha1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace kessvane::platform;
using detail::Sha1Engine;

namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<unsigned char>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Exactly `length` bytes, so that a write past the end is caught by AddressSanitizer.
Bytes derive(Sha1Engine engine, const Bytes& password, const Bytes& salt, unsigned iterations,
             std::size_t length) {
    Bytes out(length);
    detail::pbkdf2_hmac_sha1(engine, password, salt, iterations, out);
    return out;
}

Bytes openssl_pbkdf2(const Bytes& password, const Bytes& salt, unsigned iterations,
                     std::size_t length) {
    Bytes out(length);
    const int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                                     static_cast<int>(password.size()), salt.data(),
                                     static_cast<int>(salt.size()), static_cast<int>(iterations),
                                     EVP_sha1(), static_cast<int>(length), out.data());
    EXPECT_EQ(ok, 1);
    return out;
}

std::vector<Sha1Engine> engines() {
    std::vector<Sha1Engine> out{Sha1Engine::Portable};
    if (detail::sha1_engine_available(Sha1Engine::ShaNi)) out.push_back(Sha1Engine::ShaNi);
    return out;
}

const char* name(Sha1Engine engine) {
    return engine == Sha1Engine::ShaNi ? "SHA-NI" : "portable";
}

Bytes random_bytes(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(length);
    for (unsigned char& b : out) b = static_cast<unsigned char>(byte(rng));
    return out;
}

// The output lengths around the 20-byte blocks: a part of one, one, a byte into the second,
// the container key, two, an odd count of more than two.
constexpr std::size_t OUTPUT_LENGTHS[] = {1, 20, 21, 32, 40, 64};

}  // namespace

// All of RFC 6070 but its 16 777 216 iterations, which alone would take seconds in the sanitizer
// build.
TEST(Pbkdf2Sha1, Rfc6070Vectors) {
    struct Case {
        std::string_view password, salt;
        unsigned iterations;
        std::string_view expected;
    };
    const Case cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word"sv, "sa\0lt"sv, 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (Sha1Engine engine : engines()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name(engine) << " " << c.expected);
            const Bytes out = derive(engine, bytes_of(c.password), bytes_of(c.salt), c.iterations,
                                     c.expected.size() / 2);
            EXPECT_EQ(hex(out), c.expected);
        }
    }
}

// Passwords on both sides of the 64-byte HMAC block (a longer one is hashed first) and salts
// that take the inner message of U_1 over one and two blocks, with every byte value.
TEST(Pbkdf2Sha1, MatchesOpenSslAcrossLengths) {
    std::mt19937 rng(6070);
    const std::size_t password_lengths[] = {0, 1, 20, 55, 63, 64, 65, 100};
    const std::size_t salt_lengths[] = {0, 1, 8, 16, 40, 51, 52, 60, 64, 119, 120};
    for (std::size_t password_length : password_lengths) {
        for (std::size_t salt_length : salt_lengths) {
            const Bytes password = random_bytes(rng, password_length);
            const Bytes salt = random_bytes(rng, salt_length);
            for (unsigned iterations : {1u, 2u}) {
                for (std::size_t length : OUTPUT_LENGTHS) {
                    const Bytes expected = openssl_pbkdf2(password, salt, iterations, length);
                    for (Sha1Engine engine : engines()) {
                        SCOPED_TRACE(testing::Message()
                                     << name(engine) << " password " << hex(password) << " salt "
                                     << hex(salt) << " iterations " << iterations << " length "
                                     << length);
                        ASSERT_EQ(hex(derive(engine, password, salt, iterations, length)),
                                  hex(expected));
                    }
                }
            }
        }
    }
}

// Long chains, one and two at a time, for a short password and a hashed long one.
TEST(Pbkdf2Sha1, MatchesOpenSslOverManyIterations) {
    std::mt19937 rng(1000);
    const std::size_t password_lengths[] = {12, 100};
    for (std::size_t password_length : password_lengths) {
        const Bytes password = random_bytes(rng, password_length);
        const Bytes salt = random_bytes(rng, 16);
        for (std::size_t length : OUTPUT_LENGTHS) {
            const Bytes expected = openssl_pbkdf2(password, salt, 1000, length);
            for (Sha1Engine engine : engines()) {
                SCOPED_TRACE(testing::Message() << name(engine) << " password length "
                                                << password_length << " length " << length);
                EXPECT_EQ(hex(derive(engine, password, salt, 1000, length)), hex(expected));
            }
        }
    }
}

// The container key: 100 000 iterations, 32 bytes, a password of ISO-8859-1 bytes, also through
// the public entry point.
TEST(Pbkdf2Sha1, MatchesOpenSslForContainerKey) {
    const Bytes password = bytes_of("K\xe4se-\xdf\xfc\xdf");
    const Bytes salt = bytes_of("\x91\x02\xfe\x7a\x00\x33\xc4\x58"sv);
    const Bytes expected = openssl_pbkdf2(password, salt, 100000, 32);
    for (Sha1Engine engine : engines()) {
        EXPECT_EQ(hex(derive(engine, password, salt, 100000, 32)), hex(expected)) << name(engine);
    }
    Bytes out(32);
    pbkdf2_hmac_sha1(password, salt, 100000, out);
    EXPECT_EQ(hex(out), hex(expected));
}
