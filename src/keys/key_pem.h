#pragma once

#include <QByteArray>

#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// PEM export form: 64-character Base64 lines, LF, no line feed after the end marker.
QByteArray public_key_pem(EVP_PKEY* key);
platform::SecureBytes private_key_pem(EVP_PKEY* key);

}  // namespace kessvane::keys
