#include "auth/ic_card_source.h"

#include "auth/pcsc_card_reader.h"

namespace kessvane::auth {

IcCardSource::IcCardSource(ReaderFactory make_reader, FelicaListenerOptions options)
    : make_reader_(std::move(make_reader)), options_(std::move(options)) {}

IcCardSource::~IcCardSource() = default;

void IcCardSource::start(const platform::Context& ctx, Deliver deliver) {
    if (listener_) retired_.push_back(std::move(listener_));
    listener_ = std::make_unique<FelicaListener>(ctx, std::move(deliver), make_reader_(), options_);
    listener_->start_loop();
}

void IcCardSource::stop() {
    if (listener_) listener_->stop_loop();
}

std::optional<QString> IcCardSource::take_one(const platform::Context& ctx,
                                              const std::atomic<bool>& keep_waiting) {
    const std::shared_ptr<CardReader> reader = make_reader_();
    return read_card_password(ctx, *reader, keep_waiting, options_);
}

PasswordSourceKind ic_card_source_kind() {
    return {
        QStringLiteral("ic"),
        QStringLiteral("icButton"),
        {
            QStringLiteral("\U0001F4B3 IC"),
            QStringLiteral("ICカード認証"),
            QStringLiteral("カードをかざしてPINを入力してください。"),
            QStringLiteral("ICカード監視を停止しました。"),
            QStringLiteral("認証完了"),
            QStringLiteral("ICカード認証に成功しました。\nパスワードが自動入力されました。"),
        },
        [] {
            return std::make_unique<IcCardSource>(
                [] { return std::make_shared<PcscCardReader>(); });
        },
    };
}

}  // namespace kessvane::auth
