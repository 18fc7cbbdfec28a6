/*
 * Turns an IC card plus a PIN into a password. detect waits on a fresh reader and wraps the IDm it
 * read in a CardOnReader; unlock takes that object back, asks for the PIN and derives the password
 * from both. ic_card_source_kind ties this to the PC/SC reader and the texts shown.
 */
#include "auth/ic_card_source.h"

#include "auth/pcsc_card_reader.h"

namespace kessvane::auth {

namespace {

using namespace Qt::StringLiterals;

// The card read: its IDm, half of the password.
struct CardOnReader : SourcePresence {
    QString idm;
};

}  // namespace

IcCardSource::IcCardSource(ReaderFactory make_reader, FelicaListenerOptions options)
    : make_reader_(std::move(make_reader)), options_(std::move(options)) {}

std::unique_ptr<SourcePresence> IcCardSource::detect(std::stop_token stop) {
    const std::shared_ptr<CardReader> reader = make_reader_();
    std::optional<QString> idm = wait_for_felica_card(*reader, stop, options_);
    if (!idm) return nullptr;
    auto card = std::make_unique<CardOnReader>();
    card->idm = std::move(*idm);
    return card;
}

std::optional<SourcePassword> IcCardSource::unlock(SourcePresence& presence, Conversation& talk) {
    // The presence must come from this class's detect: the reference cast throws std::bad_cast for
    // another source's.
    const auto& card = dynamic_cast<const CardOnReader&>(presence);
    std::optional<QString> password =
        derive_with_pin(talk.ctx, card.idm, talk.pin(u"PIN入力"_s, u"PIN（4桁数字）を入力してください:"_s));
    if (!password) return std::nullopt;
    options_.log(u"[IC] 認証成功"_s);
    return SourcePassword{std::move(*password), {}};
}

PasswordSourceKind ic_card_source_kind() {
    return {
        u"ic"_s,
        u"icButton"_s,
        {
            u"\U0001F4B3 IC"_s,
            u"ICカード認証"_s,
            u"カードをかざしてPINを入力してください。"_s,
            u"ICカード監視を停止しました。"_s,
            u"認証完了"_s,
            u"ICカード認証に成功しました。\nICカードのパスワードを使います。"_s,
        },
        [] {
            // The inner lambda is the reader factory, so each detect builds its own
            // PcscCardReader.
            return std::make_shared<IcCardSource>(
                [] { return std::make_shared<PcscCardReader>(); });
        },
    };
}

}  // namespace kessvane::auth
