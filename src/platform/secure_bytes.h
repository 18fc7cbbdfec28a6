#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

namespace kessvane::platform {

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

// Wipe a QByteArray or QString that held a secret, then empty it. Only a buffer that no other
// object shares is overwritten: detaching first would copy the secret and wipe the copy, so a
// shared buffer is merely let go, for its last owner to wipe.
void wipe(QByteArray& data);
void wipe(QString& text);
void wipe(std::string& text);

}  // namespace kessvane::platform
