#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include "auth/card_reader.h"

namespace kessvane::auth {

// Card standard byte of the contactless ATR that PC/SC readers report (RID A0 00 00 03 06
// in the historical bytes); FeliCa is 0x11.
constexpr quint8 FELICA_CARD_STANDARD = 0x11;

// The card standard byte of a PC/SC contactless ATR; nothing for any other ATR.
std::optional<quint8> contactless_card_standard(const QByteArray& atr);
bool is_felica_atr(const QByteArray& atr);

// The first reader that the PC/SC service lists (pcscd on Linux and macOS, WinSCard on
// Windows). The IDm is read with the reader's GET DATA command (FF CA 00 00 00).
class PcscCardReader : public CardReader {
public:
    PcscCardReader();
    ~PcscCardReader() override;

    void open() override;
    std::optional<QByteArray> wait_for_card(std::stop_token stop) override;
    void close() noexcept override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kessvane::auth
