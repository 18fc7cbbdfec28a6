#pragma once

#include <openssl/evp.h>

#include <memory>

namespace kessvane::platform {

// Owning handle for an OpenSSL key (public or private).
struct PKeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

}  // namespace kessvane::platform
