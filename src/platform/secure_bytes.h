#pragma once

#include <QByteArray>
#include <cstddef>
#include <vector>

namespace kessvane {

// Bytes of key material, wiped with OPENSSL_cleanse when released.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size) : bytes_(size) {}
    SecureBytes(const unsigned char* data, std::size_t size) : bytes_(data, data + size) {}
    static SecureBytes from(const QByteArray& data);
    ~SecureBytes();
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void wipe();

private:
    std::vector<unsigned char> bytes_;
};

// Wipes a QByteArray that held a secret (its current buffer only).
void wipe(QByteArray& data);

}  // namespace kessvane
