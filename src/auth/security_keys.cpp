#include "auth/security_keys.h"

#include <thread>

#include "auth/recovery_code.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int SALT_SIZE = 32;
constexpr int USER_ID_SIZE = 16;
// Below this many PIN tries left, the prompt says how many.
constexpr int FEW_TRIES = 3;

void say(KeyConversation& talk, const QString& line) {
    if (talk.say) talk.say(line);
}

std::optional<QString> ask_pin(KeyConversation& talk, const QString& prompt) {
    if (talk.ask_pin) return talk.ask_pin(prompt);
    return talk.ctx.prompts.ask_text(talk.ctx.owner, u"セキュリティキーの PIN"_s, prompt, u'●');
}

// "キー 1", "キー 2", …: the first number no enrolled key has.
QString next_key_name(const KeySlotFile& file) {
    for (int n = 1;; ++n) {
        const QString name = u"キー %1"_s.arg(n);
        bool taken = false;
        for (const KeySlot& s : file.keys) taken = taken || s.name == name;
        if (!taken) return name;
    }
}

// The PIN for a key enrolled with one: asked once, saying the tries left when they are few.
// Nothing when cancelled; a key with no tries left is refused before asking.
std::optional<QString> pin_for(KeyConversation& talk, const FidoDevice& dev, const QString& name) {
    const int left = key_pin_retries(dev);
    if (left == 0)
        throw KeyError(KeyFailure::PinBlocked,
                       u"PIN を間違えすぎたため、このセキュリティキーはロックされています。"
                       u"キーを初期化するまで使えません。"_s,
                       0);
    QString prompt = u"セキュリティキー「%1」の PIN を入力してください:"_s.arg(name);
    if (left > 0 && left <= FEW_TRIES)
        prompt += u"\n（残り %1 回。使い切るとキーはロックされます）"_s.arg(left);
    std::optional<QString> pin = ask_pin(talk, prompt);
    if (pin && pin->isEmpty()) return std::nullopt;
    return pin;
}

// The slot that holds `credential_id`.
std::optional<int> find_credential(const KeySlotFile& file, const QByteArray& credential_id) {
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        if (file.keys[i].credential_id == credential_id) return static_cast<int>(i);
    }
    return std::nullopt;
}

QString changed_meanwhile_text() {
    return u"その間にセキュリティキーの登録が変わりました。もう一度やり直してください。"_s;
}

void wipe_pin(std::optional<QString>& pin) {
    if (pin) platform::wipe(*pin);
}

}  // namespace

QString no_enrolled_key_text(const platform::Context& ctx) {
    // Each front end names its own way to enrol: a window user never meets the command line.
    if (ctx.owner)
        return u"セキュリティキーが登録されていません。"
               u"「設定」の「セキュリティキー…」で登録してください。"_s;
    return u"セキュリティキーが登録されていません。"
           u"kessvane-cli key enroll で登録してください。"_s;
}

QString enrolled_key_absent_text() {
    return u"登録済みのセキュリティキーが見つかりません。キーを差してから、もう一度お試しください。"_s;
}

QString touch_key_text() {
    return u"セキュリティキーが点滅したら触れてください。"_s;
}

QString recovery_code_notice(const QString& code) {
    return u"回復コード:\n\n%1\n\n"
           u"この回復コードを紙に書き写し、キーとは別の安全な場所に保管してください。"
           u"キーをすべてなくしても、このコードをパスワードとして入力すればファイルを開けます"
           u"（記号「-」も含め、表示のとおりに入力してください）。\n"
           u"このコードが表示されるのは今回だけです。"_s.arg(code);
}

SecurityKeys::SecurityKeys(SecurityKeyOptions options) : options_(std::move(options)) {
    if (options_.user.isEmpty()) options_.user = platform::user_name();
}

KeySlotFile SecurityKeys::load() const {
    return load_key_slots(options_.slots_path, options_.user);
}

std::vector<EnrolledKey> SecurityKeys::list() const {
    const KeySlotFile file = load();
    const std::map<QByteArray, QDateTime> uses = load_last_uses(options_.slots_path);
    std::vector<EnrolledKey> keys;
    for (const KeySlot& s : file.keys) {
        const auto used = uses.find(s.credential_id);
        keys.push_back({s.name, s.enrolled, used == uses.end() ? QDateTime() : used->second, s.pin,
                        s.credential_id});
    }
    return keys;
}

FidoDevice SecurityKeys::wait_for(KeyConversation& talk, const QString& ask,
                                  const std::function<bool(const FidoDevice&)>& fits) const {
    const auto look = [&]() -> FidoDevice {
        for (FidoDevice& dev : options_.devices()) {
            if (fits(dev)) return std::move(dev);
        }
        return FidoDevice();
    };
    FidoDevice found = look();
    if (found) return found;
    say(talk, ask);
    const auto deadline = std::chrono::steady_clock::now() + options_.wait_for_key;
    platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
        while (!found && std::chrono::steady_clock::now() < deadline) {
            work.check();
            std::this_thread::sleep_for(options_.poll);
            found = look();
        }
    });
    if (!found) throw platform::Error(u"セキュリティキーが見つかりません。%1"_s.arg(ask));
    return found;
}

std::optional<int> SecurityKeys::find_slot(const KeySlotFile& file, const FidoDevice& dev) const {
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        if (key_holds_credential(dev, file.keys[i].rp_id, file.keys[i].credential_id))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

bool SecurityKeys::enroll_one(KeyConversation& talk, KeySlotFile& file,
                              const platform::SecureBytes& secret, const QString& ask) const {
    FidoDevice dev = wait_for(talk, ask, [&](const FidoDevice& d) { return !find_slot(file, d); });
    KeySlot slot;
    slot.name = next_key_name(file);
    slot.rp_id = QString::fromLatin1(KEY_RP_ID);
    slot.salt = platform::random_bytes(SALT_SIZE);
    slot.pin = key_has_pin(dev);
    std::optional<QString> pin;
    if (slot.pin) {
        pin = pin_for(talk, dev, slot.name);
        if (!pin) return false;
    }
    try {
        say(talk, touch_key_text());
        const QByteArray user_id = platform::random_bytes(USER_ID_SIZE);
        platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
            slot.credential_id = make_key_credential(dev, slot.rp_id, user_id, pin,
                                                     [&work] { return work.cancel_requested(); });
        });
        say(talk, u"確認のため、もう一度セキュリティキーに触れてください。"_s);
        platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
            const platform::SecureBytes hmac =
                key_hmac_secret(dev, slot.rp_id, slot.credential_id, slot.salt, pin,
                                [&work] { return work.cancel_requested(); });
            slot.enrolled = QDateTime::currentDateTimeUtc();
            wrap_slot_secret(file, slot, hmac, secret);
        });
    } catch (...) {
        wipe_pin(pin);
        throw;
    }
    wipe_pin(pin);
    file.keys.push_back(std::move(slot));
    return true;
}

bool SecurityKeys::enroll(KeyConversation& talk) {
    KeySlotFile file = load();
    if (!file.keys.empty())
        throw platform::Error(
            u"セキュリティキーは登録済みです。キーを増やすには「追加」を"
            u"使ってください。"_s);
    const platform::SecureBytes secret = platform::random_secret(RECOVERY_SECRET_SIZE);
    file = new_key_slot_file(options_.user, secret);
    if (!enroll_one(talk, file, secret, u"1 本目のセキュリティキーを差してください。"_s))
        return false;
    if (talk.ctx.prompts.ask_yes_no(
            talk.ctx.owner, u"セキュリティキーの登録"_s,
            u"予備の 2 本目のセキュリティキーを登録しますか？\n"
            u"1 本目をなくしても、2 本目でファイルを開けるようになります。"_s,
            platform::DefaultAnswer::Yes)) {
        try {
            enroll_one(talk, file, secret,
                       u"2 本目のセキュリティキーを差してください（1 本目は抜いてください）。"_s);
        } catch (const platform::CancelledError&) {
            talk.ctx.prompts.warning(talk.ctx.owner, u"セキュリティキーの登録"_s,
                                     u"2 本目の登録をやめました。1 本目だけで登録を続けます。"
                                     u"2 本目は後から追加できます。"_s);
        } catch (const platform::Error& e) {
            talk.ctx.prompts.warning(
                talk.ctx.owner, u"セキュリティキーの登録"_s,
                u"2 本目は登録できませんでした: %1\n"
                u"1 本目だけで登録を続けます。2 本目は後から追加できます。"_s.arg(e.message()));
        }
    }
    update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
        // Another enrolment finished while this one waited for its keys: that one stays.
        if (!now.keys.empty()) throw platform::Error(changed_meanwhile_text());
        now = file;
        return true;
    });
    QString code = recovery_code(secret);
    talk.ctx.prompts.info(talk.ctx.owner, u"回復コード"_s, recovery_code_notice(code));
    platform::wipe(code);
    return true;
}

bool SecurityKeys::add(KeyConversation& talk, const std::optional<QString>& recovery_code_text) {
    KeySlotFile file = load();
    std::optional<platform::SecureBytes> secret;
    if (recovery_code_text) {
        ParsedRecoveryCode parsed = parse_recovery_code(*recovery_code_text);
        if (!parsed.secret) throw platform::Error(recovery_code_problem_text(parsed.problem));
        secret = std::move(parsed.secret);
        if (file.keys.empty()) {
            file = new_key_slot_file(options_.user, *secret);
        } else if (!is_slot_file_secret(file, *secret)) {
            throw platform::Error(
                u"この回復コードは、登録済みのセキュリティキーのものではありません。"_s);
        }
    } else {
        if (file.keys.empty()) throw platform::Error(no_enrolled_key_text(talk.ctx));
        const std::optional<QString> code = unlock(talk);
        if (!code) return false;
        ParsedRecoveryCode parsed = parse_recovery_code(*code);
        secret = std::move(parsed.secret);
        file = load();
    }
    if (!enroll_one(
            talk, file, *secret,
            u"追加するセキュリティキーを差してください（登録済みのキーは抜いてください）。"_s))
        return false;
    const KeySlot& added = file.keys.back();
    update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
        if (now.keys.empty() && file.keys.size() == 1) {
            now = file;  // the slots start anew from the code
            return true;
        }
        // The new slot seals the secret and its own name for the set it was made for: a set
        // changed meanwhile (a key removed, the slots started anew, another key added under the
        // same name) would not take it.
        bool name_taken = false;
        for (const KeySlot& s : now.keys) name_taken = name_taken || s.name == added.name;
        if (now.set_id != file.set_id || name_taken || find_credential(now, added.credential_id))
            throw platform::Error(changed_meanwhile_text());
        KeySlot slot = added;
        now.keys.push_back(std::move(slot));
        return true;
    });
    return true;
}

void SecurityKeys::remove(const QByteArray& credential_id) {
    update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
        const std::optional<int> index = find_credential(now, credential_id);
        if (!index) throw platform::Error(u"そのセキュリティキーは登録されていません。"_s);
        now.keys.erase(now.keys.begin() + *index);
        return true;
    });
}

std::optional<QString> SecurityKeys::unlock(KeyConversation& talk) {
    KeySlotFile file = load();
    if (file.keys.empty()) throw platform::Error(no_enrolled_key_text(talk.ctx));
    // The slot of the key found, from the probe that found it.
    std::optional<int> index;
    FidoDevice dev =
        wait_for(talk, u"登録済みのセキュリティキーを差してください。"_s, [&](const FidoDevice& d) {
            index = find_slot(file, d);
            return index.has_value();
        });
    KeySlot& slot = file.keys[static_cast<std::size_t>(*index)];
    std::optional<QString> pin;
    if (slot.pin) {
        pin = pin_for(talk, dev, slot.name);
        if (!pin) return std::nullopt;
    }
    std::optional<platform::SecureBytes> secret;
    try {
        say(talk, touch_key_text());
        platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
            const StopAsked stop = [&work] { return work.cancel_requested(); };
            const platform::SecureBytes hmac =
                key_hmac_secret(dev, slot.rp_id, slot.credential_id, slot.salt, pin, stop);
            secret = unwrap_slot_secret(file, slot, hmac);
        });
    } catch (...) {
        wipe_pin(pin);
        throw;
    }
    wipe_pin(pin);
    if (!secret)
        throw platform::Error(
            u"セキュリティキー「%1」の登録が一致しません。登録ファイルが"
            u"書き換えられたか、別の登録のものです。"_s.arg(slot.name));
    // Only the last use is written: the slots themselves are never rewritten from what was read
    // before the wait, which a removal meanwhile would otherwise undo.
    record_last_use(options_.slots_path, slot.credential_id);
    return recovery_code(*secret);
}

}  // namespace kessvane::auth
