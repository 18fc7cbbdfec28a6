#include "platform/pbkdf2_sha1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// The SHA extensions are reached through GCC's and Clang's target attribute, so this file needs
// no special compiler flags; other compilers and processors get the portable compression only.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KV_SHA1_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define KV_SHA1_SHA_NI 0
#endif

namespace kessvane::platform {

using detail::Sha1Engine;

namespace {

using std::uint32_t;
using std::uint64_t;

// A SHA-1 chaining state, or a digest, as its five words.
using Words = std::array<uint32_t, 5>;

constexpr Words SHA1_INITIAL = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr std::size_t BLOCK_SIZE = 64;
constexpr std::size_t DIGEST_SIZE = 20;

// Every message hashed in the iterations is a 20-byte digest after the 64-byte HMAC key block,
// so the one block left after the key block always holds the digest's five words, the 0x80
// padding byte, zeros, and the message length of 84 bytes in bits.
constexpr uint32_t PADDING_WORD = 0x80000000;
constexpr uint32_t DIGEST_MESSAGE_BITS = (BLOCK_SIZE + DIGEST_SIZE) * 8;

// Zeroes a secret through a volatile pointer, so that the stores are not dropped as dead. Every
// key state, digest and block held here is wiped this way; the compressions' own locals are not
// (they run 200 000 times a derivation), nor registers spilled by the compiler.
void wipe_bytes(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

template <class T>
void wipe_object(T& object) {
    wipe_bytes(&object, sizeof object);
}

uint32_t load_be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void store_be32(uint32_t value, unsigned char* p) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// HMAC-SHA1 keyed with the password: the SHA-1 states after its inner and outer key blocks.
struct HmacKey {
    Words inner;
    Words outer;
};

// ---- Portable compression ----

uint32_t choose(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}

uint32_t parity(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}

uint32_t majority(uint32_t b, uint32_t c, uint32_t d) {
    return (b & c) | (d & (b | c));
}

// Message word I of the block in the ring `w`: the block's own in the first 16 rounds, from
// then on computed in the place of W[I - 16].
template <int I>
uint32_t message_word(uint32_t (&w)[16]) {
    if constexpr (I >= 16) {
        w[I % 16] = std::rotl(w[(I - 3) % 16] ^ w[(I - 8) % 16] ^ w[(I - 14) % 16] ^ w[I % 16], 1);
    }
    return w[I % 16];
}

// Five rounds from word i on: the variables trade roles from round to round instead of values,
// and after five rounds every one is back in its own role.
#define KV_SHA1_FIVE_ROUNDS(f, k, i)                                    \
    e += std::rotl(a, 5) + f(b, c, d) + (k) + message_word<(i)>(w);     \
    b = std::rotl(b, 30);                                               \
    d += std::rotl(e, 5) + f(a, b, c) + (k) + message_word<(i) + 1>(w); \
    a = std::rotl(a, 30);                                               \
    c += std::rotl(d, 5) + f(e, a, b) + (k) + message_word<(i) + 2>(w); \
    e = std::rotl(e, 30);                                               \
    b += std::rotl(c, 5) + f(d, e, a) + (k) + message_word<(i) + 3>(w); \
    d = std::rotl(d, 30);                                               \
    a += std::rotl(b, 5) + f(c, d, e) + (k) + message_word<(i) + 4>(w); \
    c = std::rotl(c, 30)

// One SHA-1 compression of the 16-word block `m` into `h`.
void portable_compress(Words& h, const uint32_t (&m)[16]) {
    uint32_t w[16];
    std::copy(std::begin(m), std::end(m), w);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    KV_SHA1_FIVE_ROUNDS(choose, 0x5A827999u, 0);
    KV_SHA1_FIVE_ROUNDS(choose, 0x5A827999u, 5);
    KV_SHA1_FIVE_ROUNDS(choose, 0x5A827999u, 10);
    KV_SHA1_FIVE_ROUNDS(choose, 0x5A827999u, 15);
    KV_SHA1_FIVE_ROUNDS(parity, 0x6ED9EBA1u, 20);
    KV_SHA1_FIVE_ROUNDS(parity, 0x6ED9EBA1u, 25);
    KV_SHA1_FIVE_ROUNDS(parity, 0x6ED9EBA1u, 30);
    KV_SHA1_FIVE_ROUNDS(parity, 0x6ED9EBA1u, 35);
    KV_SHA1_FIVE_ROUNDS(majority, 0x8F1BBCDCu, 40);
    KV_SHA1_FIVE_ROUNDS(majority, 0x8F1BBCDCu, 45);
    KV_SHA1_FIVE_ROUNDS(majority, 0x8F1BBCDCu, 50);
    KV_SHA1_FIVE_ROUNDS(majority, 0x8F1BBCDCu, 55);
    KV_SHA1_FIVE_ROUNDS(parity, 0xCA62C1D6u, 60);
    KV_SHA1_FIVE_ROUNDS(parity, 0xCA62C1D6u, 65);
    KV_SHA1_FIVE_ROUNDS(parity, 0xCA62C1D6u, 70);
    KV_SHA1_FIVE_ROUNDS(parity, 0xCA62C1D6u, 75);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

#undef KV_SHA1_FIVE_ROUNDS

void portable_compress_blocks(Words& h, const unsigned char* data, std::size_t blocks) {
    uint32_t m[16];
    for (; blocks > 0; --blocks, data += BLOCK_SIZE) {
        for (std::size_t i = 0; i < 16; ++i) m[i] = load_be32(data + 4 * i);
        portable_compress(h, m);
    }
    wipe_object(m);
}

// One half of an iteration: `state` (a key state) compressed with the block of `digest`.
Words portable_digest_step(const Words& state, const Words& digest) {
    uint32_t m[16] = {};
    std::copy(digest.begin(), digest.end(), m);
    m[5] = PADDING_WORD;
    m[15] = DIGEST_MESSAGE_BITS;
    Words h = state;
    portable_compress(h, m);
    return h;
}

// The PBKDF2 chains of N output blocks, one iteration of each after the other: from each
// block's inner digest of U_1 (`first_inner`) to its T, the sum of its U_1..U_c.
template <std::size_t N>
void portable_chains(const HmacKey& key, const Words (&first_inner)[N], unsigned iterations,
                     Words (&t)[N]) {
    Words u[N];
    for (std::size_t k = 0; k < N; ++k) {
        u[k] = portable_digest_step(key.outer, first_inner[k]);
        t[k] = u[k];
    }
    for (unsigned j = 1; j < iterations; ++j) {
        for (std::size_t k = 0; k < N; ++k) u[k] = portable_digest_step(key.inner, u[k]);
        for (std::size_t k = 0; k < N; ++k) u[k] = portable_digest_step(key.outer, u[k]);
        for (std::size_t k = 0; k < N; ++k) {
            for (std::size_t i = 0; i < 5; ++i) t[k][i] ^= u[k][i];
        }
    }
    wipe_object(u);
}

// ---- Compression with the x86 SHA extensions ----

#if KV_SHA1_SHA_NI

#define KV_SHA_NI_FUNCTION __attribute__((target("sha,sse4.1")))
#define KV_SHA_NI_INLINE __attribute__((target("sha,sse4.1"), always_inline)) inline

// Words in the layout of the SHA instructions: A, B, C, D from the top lane of `abcd` down; E in
// the top lane of `e`, zeros below it.
struct NiWords {
    __m128i abcd;
    __m128i e;
};

KV_SHA_NI_INLINE NiWords ni_load(const Words& w) {
    return {_mm_set_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                          static_cast<int>(w[3])),
            _mm_set_epi32(static_cast<int>(w[4]), 0, 0, 0)};
}

KV_SHA_NI_INLINE Words ni_store(NiWords s) {
    return {static_cast<uint32_t>(_mm_extract_epi32(s.abcd, 3)),
            static_cast<uint32_t>(_mm_extract_epi32(s.abcd, 2)),
            static_cast<uint32_t>(_mm_extract_epi32(s.abcd, 1)),
            static_cast<uint32_t>(_mm_extract_epi32(s.abcd, 0)),
            static_cast<uint32_t>(_mm_extract_epi32(s.e, 3))};
}

// Four big-endian message words, the first in the top lane.
KV_SHA_NI_INLINE __m128i ni_load_message(const unsigned char* p) {
    const __m128i reverse_bytes = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse_bytes);
}

// One SHA-1 compression of the message words m0..m3 (W0 in the top lane of m0) into `s`.
KV_SHA_NI_INLINE NiWords ni_compress(NiWords s, __m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    __m128i abcd = s.abcd;
    __m128i e = _mm_add_epi32(s.e, m0);
    __m128i before;
// Four rounds with round function f; then the E of the next four rounds, from A before these
// and the next four message words.
#define KV_SHA_NI_ROUNDS(f, next)             \
    before = abcd;                            \
    abcd = _mm_sha1rnds4_epu32(abcd, e, (f)); \
    e = _mm_sha1nexte_epu32(before, (next))
// Message words W[i..i+3] into `w4` (holding W[i-4..]) from the three groups after it.
#define KV_SHA_NI_SCHEDULE(w4, w3, w2, w1) \
    w4 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w4, w3), w2), w1)

    KV_SHA_NI_ROUNDS(0, m1);  // rounds 0-3
    KV_SHA_NI_ROUNDS(0, m2);
    KV_SHA_NI_ROUNDS(0, m3);
    KV_SHA_NI_SCHEDULE(m0, m1, m2, m3);
    KV_SHA_NI_ROUNDS(0, m0);
    KV_SHA_NI_SCHEDULE(m1, m2, m3, m0);
    KV_SHA_NI_ROUNDS(0, m1);
    KV_SHA_NI_SCHEDULE(m2, m3, m0, m1);
    KV_SHA_NI_ROUNDS(1, m2);  // rounds 20-23
    KV_SHA_NI_SCHEDULE(m3, m0, m1, m2);
    KV_SHA_NI_ROUNDS(1, m3);
    KV_SHA_NI_SCHEDULE(m0, m1, m2, m3);
    KV_SHA_NI_ROUNDS(1, m0);
    KV_SHA_NI_SCHEDULE(m1, m2, m3, m0);
    KV_SHA_NI_ROUNDS(1, m1);
    KV_SHA_NI_SCHEDULE(m2, m3, m0, m1);
    KV_SHA_NI_ROUNDS(1, m2);
    KV_SHA_NI_SCHEDULE(m3, m0, m1, m2);
    KV_SHA_NI_ROUNDS(2, m3);  // rounds 40-43
    KV_SHA_NI_SCHEDULE(m0, m1, m2, m3);
    KV_SHA_NI_ROUNDS(2, m0);
    KV_SHA_NI_SCHEDULE(m1, m2, m3, m0);
    KV_SHA_NI_ROUNDS(2, m1);
    KV_SHA_NI_SCHEDULE(m2, m3, m0, m1);
    KV_SHA_NI_ROUNDS(2, m2);
    KV_SHA_NI_SCHEDULE(m3, m0, m1, m2);
    KV_SHA_NI_ROUNDS(2, m3);
    KV_SHA_NI_SCHEDULE(m0, m1, m2, m3);
    KV_SHA_NI_ROUNDS(3, m0);  // rounds 60-63
    KV_SHA_NI_SCHEDULE(m1, m2, m3, m0);
    KV_SHA_NI_ROUNDS(3, m1);
    KV_SHA_NI_SCHEDULE(m2, m3, m0, m1);
    KV_SHA_NI_ROUNDS(3, m2);
    KV_SHA_NI_SCHEDULE(m3, m0, m1, m2);
    KV_SHA_NI_ROUNDS(3, m3);
    KV_SHA_NI_ROUNDS(3, s.e);  // rounds 76-79; E comes back to be added to the state's

#undef KV_SHA_NI_ROUNDS
#undef KV_SHA_NI_SCHEDULE
    return {_mm_add_epi32(abcd, s.abcd), e};
}

KV_SHA_NI_FUNCTION void ni_compress_blocks(Words& h, const unsigned char* data,
                                           std::size_t blocks) {
    NiWords s = ni_load(h);
    for (; blocks > 0; --blocks, data += BLOCK_SIZE) {
        s = ni_compress(s, ni_load_message(data), ni_load_message(data + 16),
                        ni_load_message(data + 32), ni_load_message(data + 48));
    }
    h = ni_store(s);
}

// As portable_digest_step; `digest.e` has zeros below E, as every NiWords here.
KV_SHA_NI_INLINE NiWords ni_digest_step(NiWords state, NiWords digest) {
    const __m128i padding = _mm_set_epi32(0, static_cast<int>(PADDING_WORD), 0, 0);
    const __m128i length = _mm_set_epi32(0, 0, 0, static_cast<int>(DIGEST_MESSAGE_BITS));
    return ni_compress(state, digest.abcd, _mm_or_si128(digest.e, padding), _mm_setzero_si128(),
                       length);
}

// As portable_chains, on words held in registers.
template <std::size_t N>
KV_SHA_NI_FUNCTION void ni_chains(const HmacKey& key, const Words (&first_inner)[N],
                                  unsigned iterations, Words (&t)[N]) {
    const NiWords inner = ni_load(key.inner);
    const NiWords outer = ni_load(key.outer);
    NiWords u[N];
    NiWords sum[N];
    for (std::size_t k = 0; k < N; ++k) {
        u[k] = ni_digest_step(outer, ni_load(first_inner[k]));
        sum[k] = u[k];
    }
    for (unsigned j = 1; j < iterations; ++j) {
        for (std::size_t k = 0; k < N; ++k) u[k] = ni_digest_step(inner, u[k]);
        for (std::size_t k = 0; k < N; ++k) u[k] = ni_digest_step(outer, u[k]);
        for (std::size_t k = 0; k < N; ++k) {
            sum[k] = {_mm_xor_si128(sum[k].abcd, u[k].abcd), _mm_xor_si128(sum[k].e, u[k].e)};
        }
    }
    for (std::size_t k = 0; k < N; ++k) t[k] = ni_store(sum[k]);
    wipe_object(u);
    wipe_object(sum);
}

#endif  // KV_SHA1_SHA_NI

bool processor_has_sha_ni() {
#if KV_SHA1_SHA_NI
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    if ((c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_SHA) != 0;
#else
    return false;
#endif
}

bool sha_ni_available() {
    static const bool available = processor_has_sha_ni();
    return available;
}

// ---- The engine-independent parts ----

void compress_blocks([[maybe_unused]] Sha1Engine engine, Words& h, const unsigned char* data,
                     std::size_t blocks) {
#if KV_SHA1_SHA_NI
    if (engine == Sha1Engine::ShaNi) return ni_compress_blocks(h, data, blocks);
#endif
    portable_compress_blocks(h, data, blocks);
}

template <std::size_t N>
void run_chains([[maybe_unused]] Sha1Engine engine, const HmacKey& key,
                const Words (&first_inner)[N], unsigned iterations, Words (&t)[N]) {
#if KV_SHA1_SHA_NI
    if (engine == Sha1Engine::ShaNi) return ni_chains<N>(key, first_inner, iterations, t);
#endif
    portable_chains<N>(key, first_inner, iterations, t);
}

// The SHA-1 of a message whose first `absorbed` bytes (whole blocks) are already in `state`, fed
// in parts. Only for the few hashes outside the iterations: a long password, and each output
// block's salt and index.
class Sha1Rest {
public:
    Sha1Rest(Sha1Engine engine, const Words& state, uint64_t absorbed)
        : engine_(engine), state_(state), length_(absorbed) {}
    ~Sha1Rest() {
        wipe_object(state_);
        wipe_object(buffer_);
    }
    Sha1Rest(const Sha1Rest&) = delete;
    Sha1Rest& operator=(const Sha1Rest&) = delete;

    void add(std::span<const unsigned char> data) {
        if (data.empty()) return;
        length_ += data.size();
        if (used_ > 0) {
            const std::size_t take = std::min(data.size(), BLOCK_SIZE - used_);
            std::memcpy(buffer_.data() + used_, data.data(), take);
            used_ += take;
            data = data.subspan(take);
            if (used_ < BLOCK_SIZE) return;
            compress_blocks(engine_, state_, buffer_.data(), 1);
            used_ = 0;
        }
        const std::size_t whole = data.size() / BLOCK_SIZE;
        if (whole > 0) compress_blocks(engine_, state_, data.data(), whole);
        data = data.subspan(whole * BLOCK_SIZE);
        if (!data.empty()) std::memcpy(buffer_.data(), data.data(), data.size());
        used_ = data.size();
    }

    // The digest; the object is used up.
    void finish(Words& digest) {
        const uint64_t bits = length_ * 8;
        static constexpr unsigned char padding[BLOCK_SIZE] = {0x80};
        // The 0x80 byte and zeros up to 8 bytes short of a block end.
        add(std::span(padding, 1 + (BLOCK_SIZE + 55 - used_) % BLOCK_SIZE));
        unsigned char length[8];
        store_be32(static_cast<uint32_t>(bits >> 32), length);
        store_be32(static_cast<uint32_t>(bits), length + 4);
        add(length);
        digest = state_;
    }

private:
    Sha1Engine engine_;
    Words state_;
    uint64_t length_;
    std::array<unsigned char, BLOCK_SIZE> buffer_{};
    std::size_t used_ = 0;
};

void prepare_hmac_key(Sha1Engine engine, std::span<const unsigned char> password, HmacKey& key) {
    // The key block: the password, or its SHA-1 when longer than a block, then zeros.
    std::array<unsigned char, BLOCK_SIZE> block{};
    if (password.size() > BLOCK_SIZE) {
        Words digest;
        Sha1Rest hash(engine, SHA1_INITIAL, 0);
        hash.add(password);
        hash.finish(digest);
        for (std::size_t i = 0; i < 5; ++i) store_be32(digest[i], block.data() + 4 * i);
        wipe_object(digest);
    } else if (!password.empty()) {
        std::memcpy(block.data(), password.data(), password.size());
    }
    key = {SHA1_INITIAL, SHA1_INITIAL};
    for (unsigned char& byte : block) byte ^= 0x36;
    compress_blocks(engine, key.inner, block.data(), 1);
    for (unsigned char& byte : block) byte ^= 0x36 ^ 0x5c;
    compress_blocks(engine, key.outer, block.data(), 1);
    wipe_object(block);
}

// Output blocks first+1 .. first+N (numbered from 1) into their places in `out`, the last one
// cut to what is left of `out`.
template <std::size_t N>
void derive_blocks(Sha1Engine engine, const HmacKey& key, std::span<const unsigned char> salt,
                   unsigned iterations, std::size_t first, std::span<unsigned char> out) {
    Words first_inner[N];
    Words t[N];
    for (std::size_t k = 0; k < N; ++k) {
        // The inner hash of U_1: the key block, the salt and the block's number.
        unsigned char number[4];
        store_be32(static_cast<uint32_t>(first + k + 1), number);
        Sha1Rest hash(engine, key.inner, BLOCK_SIZE);
        hash.add(salt);
        hash.add(number);
        hash.finish(first_inner[k]);
    }
    run_chains<N>(engine, key, first_inner, iterations, t);
    unsigned char bytes[DIGEST_SIZE];
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t i = 0; i < 5; ++i) store_be32(t[k][i], bytes + 4 * i);
        const std::size_t offset = (first + k) * DIGEST_SIZE;
        std::memcpy(out.data() + offset, bytes, std::min(DIGEST_SIZE, out.size() - offset));
    }
    wipe_object(bytes);
    wipe_object(first_inner);
    wipe_object(t);
}

void derive(Sha1Engine engine, std::span<const unsigned char> password,
            std::span<const unsigned char> salt, unsigned iterations,
            std::span<unsigned char> out) {
    if (out.empty()) return;
    HmacKey key;
    prepare_hmac_key(engine, password, key);
    const std::size_t blocks = (out.size() + DIGEST_SIZE - 1) / DIGEST_SIZE;
    // Two blocks at a time: their chains do not depend on each other, so the processor works on
    // both at once where one alone would leave it waiting on each result.
    std::size_t first = 0;
    for (; first + 2 <= blocks; first += 2) {
        derive_blocks<2>(engine, key, salt, iterations, first, out);
    }
    if (first < blocks) derive_blocks<1>(engine, key, salt, iterations, first, out);
    wipe_object(key);
}

}  // namespace

void pbkdf2_hmac_sha1(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                      unsigned iterations, std::span<unsigned char> out) {
    derive(sha_ni_available() ? Sha1Engine::ShaNi : Sha1Engine::Portable, password, salt,
           iterations, out);
}

namespace detail {

bool sha1_engine_available(Sha1Engine engine) {
    return engine == Sha1Engine::Portable || sha_ni_available();
}

void pbkdf2_hmac_sha1(Sha1Engine engine, std::span<const unsigned char> password,
                      std::span<const unsigned char> salt, unsigned iterations,
                      std::span<unsigned char> out) {
    derive(sha1_engine_available(engine) ? engine : Sha1Engine::Portable, password, salt,
           iterations, out);
}

}  // namespace detail

}  // namespace kessvane::platform
