#pragma once

#include <cstddef>
#include <span>

namespace kessvane::platform {

// PBKDF2 (RFC 8018) with HMAC-SHA1: the same bytes as OpenSSL's PKCS5_PBKDF2_HMAC with
// EVP_sha1(), without its per-iteration HMAC machinery. The HMAC key states are prepared once;
// each iteration is then two SHA-1 compressions of one fixed-layout block, straight on the
// digest's words, and the output blocks are computed two at a time so that their independent
// chains overlap in the CPU. On x86 processors with the SHA extensions (detected at run time)
// the compressions use them; elsewhere portable C++. Needs neither Qt nor OpenSSL.
// `iterations` counts U_1 and must be at least 1 (0 gives the bytes of 1). `out` is filled
// whole; it may be empty, and at most 20 * (2^32 - 1) bytes long.
void pbkdf2_hmac_sha1(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                      unsigned iterations, std::span<unsigned char> out);

namespace detail {

// For the tests only: the derivation on a chosen SHA-1 compression.
enum class Sha1Engine { Portable, ShaNi };

// Portable: always. ShaNi: an x86 processor with the SHA extensions, built with GCC or Clang.
bool sha1_engine_available(Sha1Engine engine);

// As above on `engine`; an engine that is not available falls back to Portable.
void pbkdf2_hmac_sha1(Sha1Engine engine, std::span<const unsigned char> password,
                      std::span<const unsigned char> salt, unsigned iterations,
                      std::span<unsigned char> out);

}  // namespace detail

}  // namespace kessvane::platform
