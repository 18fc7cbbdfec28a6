#pragma once

#include <QByteArray>
#include <optional>
#include <stop_token>

namespace kessvane::auth {

// A contactless reader as the IC-card listener uses it, once per cycle: open, wait for a
// card, close. Failures are thrown as Error with a message for the "[IC] Error" line.
class CardReader {
public:
    virtual ~CardReader() = default;

    // Opens the first reader found; throws when there is none or it cannot be opened.
    virtual void open() = 0;
    // Blocks until a card is in the field and returns its IDm bytes when it is a FeliCa
    // card; nothing for a card of another kind, or when `stop` was asked
    // before a card came (the wait checks it at least every half second).
    virtual std::optional<QByteArray> wait_for_card(std::stop_token stop) = 0;
    // Releases what open() took; safe to call after a failed or partial open.
    virtual void close() noexcept = 0;
};

}  // namespace kessvane::auth
