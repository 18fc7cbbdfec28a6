/*
 * Overwrites secrets in memory before their buffers are released. SecureBytes does so on
 * destruction and before a move assignment; the free functions do it for Qt and standard strings.
 */
#include "platform/secure_bytes.h"

#include <openssl/crypto.h>

#include <utility>

namespace kessvane::platform {

SecureBytes SecureBytes::from(const QByteArray& data) {
    return SecureBytes(reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<std::size_t>(data.size()));
}

SecureBytes::~SecureBytes() {
    wipe();
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        // Wiped first, since the move would release the old buffer with its bytes intact.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecureBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void wipe(QByteArray& data) {
    // Tested before the non-const data(), which would itself detach a shared buffer.
    if (!data.isEmpty() && data.isDetached())
        OPENSSL_cleanse(data.data(), static_cast<std::size_t>(data.size()));
    data.clear();
}

void wipe(QString& text) {
    // Sizes count UTF-16 units, so 8 units make 16 bytes.
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace kessvane::platform
