#pragma once

#include <memory>
#include <vector>

#include "auth/felica_listener.h"
#include "auth/password_source.h"

namespace kessvane::auth {

// The IC card as a password source: a FeliCa card read on a reader, then its PIN asked; the
// password is derive_ic_password of the two.
class IcCardSource : public PasswordSource {
public:
    using ReaderFactory = std::function<std::shared_ptr<CardReader>()>;

    explicit IcCardSource(ReaderFactory make_reader, FelicaListenerOptions options = {});
    ~IcCardSource() override;

    // A new listener on a new reader each time: one switched off may still be in its last
    // cycle, and a card read then still gets its PIN prompt.
    void start(const platform::Context& ctx, Deliver deliver) override;
    void stop() override;
    std::optional<QString> take_one(const platform::Context& ctx,
                                    const std::atomic<bool>& keep_waiting) override;

    // The listener started last; nothing before the first start.
    FelicaListener* listener() const { return listener_.get(); }

private:
    ReaderFactory make_reader_;
    FelicaListenerOptions options_;
    std::unique_ptr<FelicaListener> listener_;
    std::vector<std::unique_ptr<FelicaListener>> retired_;
};

// Its entry in password_sources(), on the system's smart-card service.
PasswordSourceKind ic_card_source_kind();

}  // namespace kessvane::auth
