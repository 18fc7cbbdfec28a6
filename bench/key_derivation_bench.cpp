// One container key derivation (PBKDF2-HMAC-SHA1, 100 000 iterations, 32 bytes) as the
// containers derive it, beside OpenSSL's PKCS5_PBKDF2_HMAC over the same password and salt.
// Target: at most 20 ms. Run: key_derivation_bench
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "container/container_format.h"
#include "platform/crypto.h"

using namespace kessvane;

namespace {

const QByteArray PASSWORD = "correct horse battery staple";

void BM_ContainerKey(benchmark::State& state) {
    const QByteArray salt = platform::random_bytes(container::SALT_SIZE);
    for (auto _ : state) benchmark::DoNotOptimize(container::derive_key(PASSWORD, salt));
}

void BM_OpenSslPbkdf2(benchmark::State& state) {
    const QByteArray salt = platform::random_bytes(container::SALT_SIZE);
    unsigned char key[platform::AES256_KEY_SIZE];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(PASSWORD.constData(), static_cast<int>(PASSWORD.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), container::PBKDF2_ITERATIONS,
                          EVP_sha1(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}

BENCHMARK(BM_ContainerKey)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
