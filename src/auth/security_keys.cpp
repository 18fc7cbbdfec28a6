/*
 * Keeps a random secret wrapped once per enrolled security key and turns it into the recovery-code
 * passwords that open containers. Enrolling, adding and removing build a changed KeySlotFile in
 * memory while the person plugs in and touches keys, then write it in one update_key_slots() call,
 * whose callback first compares the slots as they are by then with those read at the start.
 * Unlocking goes from probe to PIN to touch, and the key's hmac-secret unwraps the secret. A
 * refusal or cancelled PIN comes back as false or nothing, while failures are thrown.
 */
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

// The hmac-secret extension takes salts of exactly 32 bytes.
constexpr int SALT_SIZE = 32;
constexpr int USER_ID_SIZE = 16;
// Below this many PIN tries left, the prompt says how many.
constexpr int FEW_TRIES = 3;

const QString TITLE = u"セキュリティキー"_s;

void say(KeyConversation& talk, const QString& line) {
    talk.tell(line);
}

std::optional<QString> ask_pin(KeyConversation& talk, const QString& prompt) {
    return talk.pin(u"セキュリティキーの PIN"_s, prompt);
}

// "キー 1", "キー 2", …: the first number no enrolled key has.
QString next_key_name(const KeySlotFile& file) {
    // With キー 1 and キー 3 enrolled this gives キー 2, so the name of a removed key is used again.
    // Names are for people; code that must identify a key goes by its credential id. The loop ends
    // because the file holds finitely many keys.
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
    // Zero is refused here, 1 to 3 add the warning to the prompt, and 4 or more, or a negative
    // count, give the plain prompt.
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
    // An empty PIN counts as a cancel, so it is not sent to the key.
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

// Shows the code of `secret` once; true when the person kept it.
bool show_code(KeyConversation& talk, const platform::SecureBytes& secret) {
    // The code is wiped on both ways out, after the answer and when the conversation throws,
    // before the exception goes on.
    QString code = recovery_code(secret);
    try {
        const bool kept = talk.show_once(code);
        platform::wipe(code);
        return kept;
    } catch (...) {
        platform::wipe(code);
        throw;
    }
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
    return u"登録済みのセキュリティキーを差してください。"_s;
}

QString touch_key_text() {
    return u"セキュリティキーが点滅したら触れてください。"_s;
}

// The two texts follow the two paths of remove(): the last key is only forgotten, while removing
// another makes a new secret and code and needs each remaining key plugged in. In the second text
// both arguments go into one arg() call, so a name that happened to contain %2 would not be filled
// in again.
QString remove_key_question(const platform::Context& ctx, const QString& name, bool last) {
    if (last)
        return u"セキュリティキー「%1」の登録を削除しますか？\n"
               u"最後のキーです。削除すると、キーで作ったファイルは回復コードでしか開けなくなります。\n"
               u"キーと登録ファイルの古いコピーが他人の手に渡っていれば、その人もこれまでの"
               u"ファイルを開けます。防ぐには、ファイルを回復コードで開いて別のパスワードで"
               u"暗号化し直してください。"_s.arg(name);
    return u"セキュリティキー「%1」の登録を削除しますか？\n\n"
           u"削除すると新しい鍵と新しい回復コードを作り、残りのキーに預け直します"
           u"（残りのキーを 1 本ずつ差して触れてください）。これから作るファイルは、"
           u"削除したキーでは開けません。\n"
           u"これまでに作ったファイルは、残りのキーで今までどおり開けます。ただし、"
           u"削除したキーと登録ファイルの古いコピー（バックアップや同期されたフォルダなど）が"
           u"そろえば、それらのファイルは今も開けます。防ぐには、削除のあとで"
           u"%2を使い、新しい鍵で暗号化し直してください。"_s.arg(
               name, ctx.owner ? u"「暗号化し直す…」"_s : u"kessvane-cli key reseal"_s);
}

QString key_without_pin_question() {
    return u"このセキュリティキーには PIN が設定されていません。\n"
           u"PIN のないキーは、拾った人がパソコンに差して触れるだけで、登録ファイルのある"
           u"このパソコン（または登録ファイルのコピー）でファイルを開けます。\n\n"
           u"PIN のないまま登録しますか？\n"
           u"「いいえ」を選ぶと登録をやめます。キーのメーカーのツールや fido2-token -S で"
           u"PIN を設定してから、もう一度登録してください。"_s;
}

SecurityKeys::SecurityKeys(SecurityKeyOptions options) : options_(std::move(options)) {
    // The slots are loaded and written under this user name, so it is settled once, before any
    // method can read the file.
    if (options_.user.isEmpty()) options_.user = platform::user_name();
}

KeySlotFile SecurityKeys::load() const {
    return load_key_slots(options_.slots_path, options_.user);
}

std::vector<EnrolledKey> SecurityKeys::list() const {
    const KeySlotFile file = load();
    // Last uses are kept apart from the slots and joined by credential id. A key with no recorded
    // use gets a null QDateTime. The braces below fill EnrolledKey by position, so they must
    // follow the order of its fields.
    const std::map<QByteArray, QDateTime> uses = load_last_uses(options_.slots_path);
    std::vector<EnrolledKey> keys;
    for (const KeySlot& s : file.keys) {
        const auto used = uses.find(s.credential_id);
        keys.push_back({s.name, s.enrolled, used == uses.end() ? QDateTime() : used->second, s.pin,
                        s.credential_id});
    }
    return keys;
}

bool SecurityKeys::has_earlier_secrets() const {
    return !load().earlier_sets.empty();
}

// Returns the first listed device that `fits` accepts, or throws when the time runs out. A key
// already plugged in is found by the first look, and then nothing is said. Callers may note a
// result inside `fits`: the search stops at the first device accepted, so what was noted last
// belongs to the device returned.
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
    // The time starts after the request is told. With the default 30 s and 250 ms there are at
    // most about 120 more looks.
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

std::optional<int> SecurityKeys::find_slot(const KeySlotFile& file, const FidoDevice& dev,
                                           const std::function<bool(int)>& allowed) const {
    // `allowed` is asked before the probe, so the device is not queried about slots the caller has
    // ruled out. An empty `allowed` lets every slot through.
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        if (allowed && !allowed(static_cast<int>(i))) continue;
        if (key_holds_credential(dev, file.keys[i].rp_id, file.keys[i].credential_id))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

bool SecurityKeys::enroll_one(KeyConversation& talk, KeySlotFile& file,
                              const platform::SecureBytes& secret, const QString& ask) const {
    // Devices that already hold a credential from `file` are passed over. When enroll() comes here
    // for the second key, `file` has the first key's slot, so a first key left plugged in is not
    // taken twice.
    FidoDevice dev = wait_for(talk, ask, [&](const FidoDevice& d) { return !find_slot(file, d); });
    KeySlot slot;
    slot.name = next_key_name(file);
    slot.rp_id = QString::fromLatin1(KEY_RP_ID);
    slot.salt = platform::random_bytes(SALT_SIZE);
    // Recorded in the slot, because unlocking later decides from slot.pin whether to ask for a
    // PIN.
    slot.pin = key_has_pin(dev);
    if (!slot.pin && !talk.confirm(u"セキュリティキーの登録"_s, key_without_pin_question(),
                                   platform::DefaultAnswer::No))
        return false;
    std::optional<QString> pin;
    if (slot.pin) {
        pin = pin_for(talk, dev, slot.name);
        if (!pin) return false;
    }
    try {
        say(talk, touch_key_text());
        const QByteArray user_id = platform::random_bytes(USER_ID_SIZE);
        platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
            // The first of two touches: this one makes the credential, and the next asks it for
            // its hmac-secret. The callback lets a cancel end the wait for the touch.
            slot.credential_id = make_key_credential(dev, slot.rp_id, user_id, pin,
                                                     [&work] { return work.cancel_requested(); });
        });
        say(talk, u"確認のため、もう一度セキュリティキーに触れてください。"_s);
        platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
            // The same request open_found() makes at unlock, so a key that cannot answer it fails
            // here, before its slot is added.
            const platform::SecureBytes hmac =
                key_hmac_secret(dev, slot.rp_id, slot.credential_id, slot.salt, pin,
                                [&work] { return work.cancel_requested(); });
            slot.enrolled = QDateTime::currentDateTimeUtc();
            // Comes after name, salt, credential and date are set, since wrapping is given the
            // slot as it will be stored.
            wrap_slot_secret(file, slot, hmac, secret);
        });
    } catch (...) {
        wipe_pin(pin);
        throw;
    }
    wipe_pin(pin);
    // `file` changes only here, after everything has succeeded. A cancel or failure leaves it as
    // it was, which is what lets enroll() carry on with the first key when the second one fails.
    file.keys.push_back(std::move(slot));
    return true;
}

bool SecurityKeys::enroll(KeyConversation& talk) {
    // This early look spares the person the touches when keys are already enrolled; the check that
    // decides is the one inside update_key_slots() below.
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
            // The result is not looked at: a cancelled PIN or a declined key without PIN also
            // leaves `file` with the first key alone, and enrolment goes on.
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
    // The code first: nothing is saved that only a code the person never kept would open.
    if (!show_code(talk, secret)) return false;
    update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
        // Another enrolment finished while this one waited for its keys: that one stays.
        if (!now.keys.empty()) throw platform::Error(changed_meanwhile_text());
        now = file;
        return true;
    });
    return true;
}

// The secret comes either from the typed code or from an enrolled key that is touched; from there
// both ways share enroll_one() and the final write. Nothing is saved before that write.
bool SecurityKeys::add(KeyConversation& talk, const std::optional<QString>& recovery_code_text) {
    KeySlotFile file = load();
    std::optional<platform::SecureBytes> secret;
    if (recovery_code_text) {
        ParsedRecoveryCode parsed = parse_recovery_code(*recovery_code_text);
        if (!parsed.secret) throw platform::Error(recovery_code_problem_text(parsed.problem));
        secret = std::move(parsed.secret);
        // Tells apart three cases: the code of this set goes on with the file as read, a foreign
        // code with no keys enrolled starts a new set, and a foreign code with keys enrolled is
        // refused.
        const bool this_secret = is_slot_file_secret(file, *secret);
        if (file.keys.empty() && !this_secret) {
            // Every key lost on another computer, or a registration whose keys were all
            // removed: the slots start anew for the code's secret. The same secret keeps its set,
            // and the earlier secrets with it.
            file = new_key_slot_file(options_.user, *secret);
        } else if (!this_secret) {
            throw platform::Error(
                u"この回復コードは、登録済みのセキュリティキーのものではありません。"
                u"キーを削除すると回復コードは新しくなります。最後に表示された回復コードを"
                u"使ってください。"_s);
        }
    } else {
        if (file.keys.empty()) throw platform::Error(no_enrolled_key_text(talk.ctx));
        std::optional<Opened> opened =
            open_slot(talk, file, {}, u"登録済みのセキュリティキーを差してください。"_s);
        if (!opened) return false;
        secret = std::move(opened->secret);
    }
    if (!enroll_one(
            talk, file, *secret,
            u"追加するセキュリティキーを差してください（登録済みのキーは抜いてください）。"_s))
        return false;
    // enroll_one() appended the new slot last. The reference stays valid because `file` is not
    // changed after this point.
    const KeySlot& added = file.keys.back();
    update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
        // The slots start anew from the code; never over earlier secrets of another set.
        if (now.keys.empty() && file.keys.size() == 1 &&
            (now.set_id == file.set_id || now.earlier_sets.empty())) {
            // `file` has one key only when none was enrolled at the start, so the whole set goes
            // in, not just the slot. The same set id, or no earlier sets in the current file,
            // means no other set's earlier secrets are overwritten.
            now = file;
            return true;
        }
        // The new slot seals the secret and its own name for the set it was made for: a set
        // changed meanwhile (a key removed, the slots started anew, another key added under the
        // same name) would not take it.
        bool name_taken = false;
        // Two additions begun from the same file could both pick キー 2; the one written second
        // finds the name taken and is refused.
        for (const KeySlot& s : now.keys) name_taken = name_taken || s.name == added.name;
        if (now.set_id != file.set_id || name_taken || find_credential(now, added.credential_id))
            throw platform::Error(changed_meanwhile_text());
        now.keys.push_back(added);
        return true;
    });
    return true;
}

std::optional<SecurityKeys::Opened> SecurityKeys::open_slot(KeyConversation& talk,
                                                            const KeySlotFile& file,
                                                            const std::function<bool(int)>& allowed,
                                                            const QString& ask) const {
    // The slot of the key found, from the probe that found it.
    std::optional<int> index;
    // The probe notes the slot as it accepts the device. wait_for() throws when it finds none, so
    // the index is set by the time it is read below.
    FidoDevice dev = wait_for(talk, ask, [&](const FidoDevice& d) {
        index = find_slot(file, d, allowed);
        return index.has_value();
    });
    return open_found(talk, file, dev, *index);
}

// Turns a found device and its slot into the secret: PIN if the slot was enrolled with one, touch,
// hmac-secret, unwrap. The index must be valid for `file`, and the device must hold that slot's
// credential.
std::optional<SecurityKeys::Opened> SecurityKeys::open_found(KeyConversation& talk,
                                                             const KeySlotFile& file,
                                                             const FidoDevice& dev,
                                                             int index) const {
    const KeySlot& slot = file.keys[static_cast<std::size_t>(index)];
    std::optional<QString> pin;
    if (slot.pin) {
        pin = pin_for(talk, dev, slot.name);
        if (!pin) return std::nullopt;
    }
    Opened opened;
    opened.index = index;
    std::optional<platform::SecureBytes> secret;
    try {
        say(talk, touch_key_text());
        platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
            const StopAsked stop = [&work] { return work.cancel_requested(); };
            // The hmac is kept in the result beside the secret, because remove() wraps the new
            // secret under it without asking for another touch.
            opened.hmac = key_hmac_secret(dev, slot.rp_id, slot.credential_id, slot.salt, pin, stop);
            secret = unwrap_slot_secret(file, slot, opened.hmac);
        });
    } catch (...) {
        wipe_pin(pin);
        throw;
    }
    wipe_pin(pin);
    // The key has answered, but its hmac-secret does not unwrap this slot. That is a mismatch of
    // the registration, so it is thrown rather than returned as nothing, which would read as a
    // cancel.
    if (!secret)
        throw platform::Error(
            u"セキュリティキー「%1」の登録が一致しません。登録ファイルが"
            u"書き換えられたか、別の登録のものです。"_s.arg(slot.name));
    opened.secret = std::move(*secret);
    return opened;
}

// Opens one staying key to get the present secret, makes a new one, wraps it for each staying key
// in turn, shows the new code and writes last. Stopping at any step before the write leaves the
// old registration in force.
bool SecurityKeys::remove(const QByteArray& credential_id, KeyConversation& talk) {
    const KeySlotFile file = load();
    const std::optional<int> target = find_credential(file, credential_id);
    if (!target) throw platform::Error(u"そのセキュリティキーは登録されていません。"_s);
    // The slots as read here are the ones the new file replaces: any change meanwhile (another
    // removal, a key added) makes this one start again rather than undo it.
    const auto unchanged = [&](const KeySlotFile& now) {
        // Keys are compared by credential id, not by position or name. An equal count with every
        // old id still present means that none was added or removed.
        if (now.set_id != file.set_id || now.keys.size() != file.keys.size()) return false;
        for (const KeySlot& s : file.keys) {
            if (!find_credential(now, s.credential_id)) return false;
        }
        return true;
    };
    if (file.keys.size() == 1) {
        // No key is left to hold a new secret: the registration only loses its last key.
        update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
            if (!unchanged(now)) throw platform::Error(changed_meanwhile_text());
            // Only the keys go. The set and its earlier secrets stay in the file, so add() with
            // that set's recovery code can take it up again.
            now.keys.clear();
            return true;
        });
        return true;
    }
    const auto stays = [&](int i) { return i != *target; };
    std::optional<Opened> first = open_slot(
        talk, file, stays,
        u"残すセキュリティキー（「%1」以外）を差してください。"_s.arg(file.keys[*target].name));
    if (!first) return false;
    const platform::SecureBytes secret = platform::random_secret(RECOVERY_SECRET_SIZE);
    // The present secret is needed as well as the new one, since the earlier secrets have to stay
    // readable under the new one. The loop below adds the staying slots.
    KeySlotFile next = rotated_key_slot_file(file, first->secret, secret);
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        const int index = static_cast<int>(i);
        if (!stays(index)) continue;
        // With keys 0, 1 and 2, removing 1 and plugging in 2 first: 0 is asked for by name in the
        // loop, 1 is skipped, and 2 reuses the hmac already read. The copied slot keeps its
        // credential and salt, which that hmac belongs to; a new salt would make the key answer
        // differently at unlock.
        KeySlot slot = file.keys[i];
        if (index == first->index) {
            wrap_slot_secret(next, slot, first->hmac, secret);
        } else {
            std::optional<Opened> other = open_slot(
                talk, file, [index](int j) { return j == index; },
                u"新しい鍵を預けるため、「%1」を差してください。"_s.arg(slot.name));
            if (!other) return false;
            wrap_slot_secret(next, slot, other->hmac, secret);
        }
        next.keys.push_back(std::move(slot));
    }
    if (!show_code(talk, secret)) return false;
    update_key_slots(options_.slots_path, options_.user, [&](KeySlotFile& now) {
        if (!unchanged(now)) throw platform::Error(changed_meanwhile_text());
        now = next;
        return true;
    });
    return true;
}

// Works like wait_for() but has no conversation, so it prompts for nothing and is ended by the
// stop token. The devices are looked at before the token or the deadline is checked, so even a
// zero wait gets one look.
std::optional<SecurityKeys::FoundKey> SecurityKeys::detect(std::stop_token stop) const {
    FoundKey found;
    found.file = load();
    if (found.file.keys.empty()) return found;  // unlock() says how to enrol
    std::optional<int> index;
    const auto fits = [&](const FidoDevice& d) {
        index = find_slot(found.file, d);
        return index.has_value();
    };
    const auto deadline = std::chrono::steady_clock::now() + options_.wait_for_key;
    for (;;) {
        for (FidoDevice& dev : options_.devices()) {
            if (fits(dev)) {
                found.device = std::move(dev);
                found.index = *index;
                return found;
            }
        }
        // Checked before the deadline, so a search that was stopped returns nothing instead of
        // throwing that no key was found. A stop during the sleep is noticed after the next look.
        if (stop.stop_requested()) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            throw platform::Error(u"セキュリティキーが見つかりません。%1"_s.arg(enrolled_key_absent_text()));
        std::this_thread::sleep_for(options_.poll);
    }
}

std::optional<SourcePassword> SecurityKeys::unlock(FoundKey& found, KeyConversation& talk) {
    // Must come before the index is used: detect() returns with index -1 when nothing is enrolled.
    if (found.file.keys.empty()) throw platform::Error(no_enrolled_key_text(talk.ctx));
    std::optional<Opened> opened = open_found(talk, found.file, found.device, found.index);
    if (!opened) return std::nullopt;
    SourcePassword password;
    // Containers know the secret only as its recovery code, so each secret is handed over in that
    // form. The current one seals new containers, and the earlier ones open those made before a
    // removal.
    password.current = recovery_code(opened->secret);
    for (const platform::SecureBytes& earlier : earlier_secrets(found.file, opened->secret))
        password.earlier.push_back(recovery_code(earlier));
    // Only the last use is written: the slots themselves are never rewritten from what was read
    // before the wait, which a removal meanwhile would otherwise undo.
    record_last_use(options_.slots_path,
                    found.file.keys[static_cast<std::size_t>(found.index)].credential_id);
    return password;
}

std::optional<SourcePassword> SecurityKeys::unlock(KeyConversation& talk) {
    FoundKey found;
    found.file = load();
    // Refused at once: with no slots no device could ever fit, and the wait below would run its
    // full length before failing.
    if (found.file.keys.empty()) throw platform::Error(no_enrolled_key_text(talk.ctx));
    std::optional<int> index;
    found.device =
        wait_for(talk, u"登録済みのセキュリティキーを差してください。"_s, [&](const FidoDevice& d) {
            index = find_slot(found.file, d);
            return index.has_value();
        });
    found.index = *index;
    return unlock(found, talk);
}

}  // namespace kessvane::auth
