#include "platform/crypto.h"

#include <gtest/gtest.h>

#include "support/whole_buffer_gcm.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

// RFC 6070 (PBKDF2-HMAC-SHA1) and the SHA-256 variant from RFC 7914 section 11.
TEST(Crypto, Pbkdf2KnownAnswers) {
    SecureBytes k1 = pbkdf2("password", "salt", 4096, Digest::Sha1, 20);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(k1.data()), 20).toHex(),
              "4b007901b765489abead49d926f721d065a429c1");
    SecureBytes k2 = pbkdf2("passwd", "salt", 1, Digest::Sha256, 32);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(k2.data()), 32).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

TEST(Crypto, Sha256Hex) {
    EXPECT_EQ(sha256_hex("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Crypto, GcmRoundTripAndEveryTamperFails) {
    SecureBytes key = SecureBytes::from(random_bytes(32));
    QByteArray nonce = random_bytes(12);
    GcmSealed s = aes256_gcm_seal(key, nonce, "attack at dawn");
    ASSERT_EQ(s.ciphertext.size(), 14);
    QByteArray out;
    ASSERT_TRUE(aes256_gcm_open(key, nonce, s.ciphertext, s.tag, out));
    EXPECT_EQ(out, "attack at dawn");

    QByteArray bad_ct = s.ciphertext;
    bad_ct[0] = static_cast<char>(bad_ct[0] ^ 1);
    QByteArray bad_tag = s.tag;
    bad_tag[15] = static_cast<char>(bad_tag[15] ^ 0x80);
    QByteArray bad_nonce = nonce;
    bad_nonce[3] = static_cast<char>(bad_nonce[3] ^ 1);
    EXPECT_FALSE(aes256_gcm_open(key, nonce, bad_ct, s.tag, out));
    EXPECT_FALSE(aes256_gcm_open(key, nonce, s.ciphertext, bad_tag, out));
    EXPECT_FALSE(aes256_gcm_open(key, bad_nonce, s.ciphertext, s.tag, out));
    EXPECT_TRUE(out.isEmpty());
}

// NIST SP 800-38D test case 13: 256-bit zero key, zero IV, empty plaintext.
TEST(Crypto, GcmKnownAnswerEmpty) {
    SecureBytes key(32);
    GcmSealed s = aes256_gcm_seal(key, QByteArray(12, '\0'), {});
    EXPECT_EQ(s.tag.toHex(), "530f8afbc74536b9a963b4f1c4cb738b");
}

TEST(Crypto, CfbRoundTrip) {
    SecureBytes key = SecureBytes::from(random_bytes(32));
    QByteArray iv = random_bytes(16);
    QByteArray ct = aes256_cfb_encrypt(key, iv, "-----BEGIN RSA PRIVATE KEY-----");
    SecureBytes pt = aes256_cfb_decrypt(key, iv, ct);
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(pt.data()), static_cast<qsizetype>(pt.size())),
        "-----BEGIN RSA PRIVATE KEY-----");
}

TEST(Crypto, ConstantTimeEqual) {
    EXPECT_TRUE(equal_constant_time("abc", "abc"));
    EXPECT_FALSE(equal_constant_time("abc", "abd"));
    EXPECT_FALSE(equal_constant_time("abc", "abcd"));
}
