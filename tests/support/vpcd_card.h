#pragma once

// A card of our own for the virtual reader of vsmartcard-vpcd. The vpcd driver inside pcscd
// listens on a TCP port; a card is "in the field" while a client is connected to it. Every
// message either way is a 2-byte big-endian length followed by the payload: one control
// byte from the reader (0 power off, 1 power on, 2 reset, 4 send the ATR), an APDU
// otherwise, each APDU answered with a response APDU.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kessvane::test {

class VpcdCard {
public:
    // Answers GET DATA (FF CA 00 00 00) with `uid`, as contactless readers do.
    VpcdCard(QByteArray atr, QByteArray uid) : atr_(std::move(atr)), uid_(std::move(uid)) {}
    ~VpcdCard() { remove(); }
    VpcdCard(const VpcdCard&) = delete;
    VpcdCard& operator=(const VpcdCard&) = delete;

    // Puts the card on the reader; an error text when vpcd cannot be reached.
    std::optional<QString> insert(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            remove();
            return QStringLiteral("cannot connect to vpcd on port %1").arg(port);
        }
        thread_ = std::thread([this] { serve(); });
        return std::nullopt;
    }

    // Takes the card away.
    void remove() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The APDUs received so far, as upper-case hex.
    QStringList apdus() const {
        std::lock_guard lock(mutex_);
        return apdus_;
    }

private:
    bool read_exact(char* out, size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd_, out, n, 0);
            if (got <= 0) return false;
            out += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    bool send_message(const QByteArray& payload) {
        QByteArray msg;
        msg.append(static_cast<char>((payload.size() >> 8) & 0xFF));
        msg.append(static_cast<char>(payload.size() & 0xFF));
        msg.append(payload);
        return ::send(fd_, msg.constData(), static_cast<size_t>(msg.size()), MSG_NOSIGNAL) ==
               msg.size();
    }

    QByteArray answer(const QByteArray& apdu) {
        {
            std::lock_guard lock(mutex_);
            apdus_.append(QString::fromLatin1(apdu.toHex()).toUpper());
        }
        if (apdu == QByteArray::fromHex("FFCA000000")) return uid_ + QByteArray::fromHex("9000");
        return QByteArray::fromHex("6D00");  // instruction not supported
    }

    void serve() {
        for (;;) {
            unsigned char head[2];
            if (!read_exact(reinterpret_cast<char*>(head), 2)) return;
            QByteArray payload(head[0] << 8 | head[1], '\0');
            if (!read_exact(payload.data(), static_cast<size_t>(payload.size()))) return;
            if (payload.size() == 1) {
                if (payload[0] == 4 && !send_message(atr_)) return;
                continue;  // power on, off and reset need no answer
            }
            if (!send_message(answer(payload))) return;
        }
    }

    QByteArray atr_;
    QByteArray uid_;
    int fd_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    QStringList apdus_;
};

}  // namespace kessvane::test
