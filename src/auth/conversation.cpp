/*
 * Sends each exchange with the person to the callback the front end filled in, or to ctx.prompts
 * when that one is empty. Two differ: a status line without a callback is dropped, and a yes-or-no
 * question goes straight to ctx.prompts.
 */
#include "auth/conversation.h"

#include "platform/prompts.h"

namespace kessvane::auth {

using namespace Qt::Literals::StringLiterals;

void Conversation::tell(const QString& line) const {
    if (say) say(line);
}

std::optional<QString> Conversation::pin(const QString& title, const QString& prompt) const {
    if (ask_pin) return ask_pin(prompt);
    return ctx.prompts.ask_text(ctx.owner, title, prompt, u'●');
}

bool Conversation::confirm(const QString& title, const QString& question,
                           platform::DefaultAnswer default_answer) const {
    return ctx.prompts.ask_yes_no(ctx.owner, title, question, default_answer);
}

bool Conversation::show_once(const QString& code) const {
    if (show_code) return show_code(code);
    ctx.prompts.info(ctx.owner, u"回復コード"_s, recovery_code_notice(code));
    // Returning from the box counts as confirmation; only a show_code callback can answer false.
    return true;
}

QString recovery_code_notice(const QString& code) {
    return u"回復コード:\n\n%1\n\n"
           u"この回復コードを紙に書き写し、キーとは別の安全な場所に保管してください。"
           u"キーをすべてなくしても、このコードをパスワードとして入力すればファイルを開けます"
           u"（記号「-」も含め、表示のとおりに入力してください）。\n"
           u"このコードが表示されるのは今回だけです。"_s.arg(code);
}

}  // namespace kessvane::auth
