#include "auth/security_key_source.h"

#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

const QString TITLE = u"セキュリティキー"_s;

}  // namespace

SecurityKeySource::SecurityKeySource(SecurityKeyOptions options) : keys_(std::move(options)) {}

void SecurityKeySource::start(const platform::Context& ctx, Deliver deliver) {
    KeyConversation talk{ctx, say_, read_pin_, {}};
    std::optional<SourcePassword> password = keys_.unlock(talk);
    if (password) {
        deliver(password->current);
        password->wipe();
    }
}

std::optional<QString> SecurityKeySource::take_one(const platform::Context& ctx,
                                                   const std::atomic<bool>& keep_waiting) {
    (void)keep_waiting;  // a wait for the key is cancelled through the context's runner
    KeyConversation talk{ctx, say_, read_pin_, {}};
    try {
        std::optional<SourcePassword> password = keys_.unlock(talk);
        if (!password) return std::nullopt;
        QString current = password->current;
        password->wipe();
        return current;
    } catch (const platform::CancelledError&) {
        return std::nullopt;
    } catch (const platform::Error& e) {
        ctx.prompts.error(ctx.owner, TITLE, e.message());
        return std::nullopt;
    }
}

PasswordSourceKind security_key_source_kind() {
    return {
        u"key"_s,
        u"securityKeyButton"_s,
        {
            u"\U0001F511 キー"_s,
            TITLE,
            u"登録済みのセキュリティキーを差してください。PIN を尋ねられたら入力し、"
            u"キーが点滅したら触れてください。"_s,
            u"セキュリティキーの使用をやめました。"_s,
            u"認証完了"_s,
            u"セキュリティキーで解錠しました。\nパスワードが自動入力されました。"_s,
        },
        [] { return std::make_unique<SecurityKeySource>(); },
    };
}

}  // namespace kessvane::auth
