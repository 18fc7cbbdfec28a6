/*
 * Adapts SecurityKeys to the password source interface. What detect() finds travels to unlock()
 * inside a KeyPlugged, so the slots read and the device found by the probe are the ones unlocked,
 * without a second search.
 */
#include "auth/security_key_source.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

struct KeyPlugged : SourcePresence {
    SecurityKeys::FoundKey found;
};

}  // namespace

SecurityKeySource::SecurityKeySource(SecurityKeyOptions options) : keys_(std::move(options)) {}

std::unique_ptr<SourcePresence> SecurityKeySource::detect(std::stop_token stop) {
    std::optional<SecurityKeys::FoundKey> found = keys_.detect(stop);
    if (!found) return nullptr;
    auto plugged = std::make_unique<KeyPlugged>();
    plugged->found = std::move(*found);
    return plugged;
}

std::optional<SourcePassword> SecurityKeySource::unlock(SourcePresence& presence,
                                                        Conversation& talk) {
    // The presence must be one that detect() here returned; the reference cast throws
    // std::bad_cast for another source's type.
    return keys_.unlock(dynamic_cast<KeyPlugged&>(presence).found, talk);
}

PasswordSourceKind security_key_source_kind() {
    return {
        u"key"_s,
        u"securityKeyButton"_s,
        {
            u"\U0001F511 キー"_s,
            u"セキュリティキー"_s,
            u"登録済みのセキュリティキーを差してください。PIN を尋ねられたら入力し、"
            u"キーが点滅したら触れてください。"_s,
            u"セキュリティキーの使用をやめました。"_s,
            u"認証完了"_s,
            u"セキュリティキーで解錠しました。\nセキュリティキーのパスワードを使います。"_s,
        },
        [] { return std::make_shared<SecurityKeySource>(); },
    };
}

}  // namespace kessvane::auth
