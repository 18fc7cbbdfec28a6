#include "auth/felica_listener.h"

#include <QObject>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"

namespace kessvane::auth {

using namespace Qt::StringLiterals;

QString idm_text(const QByteArray& idm) {
    return QString::fromLatin1(idm.toHex()).toUpper();
}

QString masked_idm(const QString& idm) {
    constexpr qsizetype SHOWN = 4;
    if (idm.size() <= SHOWN) return idm;
    return QString(idm.size() - SHOWN, u'*') + idm.right(SHOWN);
}

bool is_valid_pin(const QString& pin) {
    const QList<uint> chars = pin.toUcs4();
    if (chars.size() != 4) return false;
    // Unicode numeric types Decimal and Digit are exactly the characters with a digit value.
    for (uint c : chars)
        if (QChar::digitValue(char32_t{c}) < 0) return false;
    return true;
}

QString derive_ic_password(const QString& idm, const QString& pin) {
    return platform::sha256_hex((idm + u'|' + pin).toUtf8());
}

// What the listener thread uses. The thread holds its own reference, so all of it
// outlives the FelicaListener object when the thread is still waiting for a card.
struct FelicaListener::Shared {
    std::atomic<bool> running{false};
    // Asked by stop_loop() and the destructor: the wait for a card ends with it.
    std::stop_source stop;
    std::shared_ptr<CardReader> reader;
    FelicaListenerOptions options;

    // The object that queued calls go to and the listener they call; both are cleared
    // by the listener's destructor before they die, under the lock.
    std::mutex post_lock;
    QObject* receiver = nullptr;
    FelicaListener* listener = nullptr;

    void post_ask_pin(const QString& idm) {
        std::lock_guard lock(post_lock);
        if (!receiver) return;
        // A queued call dies with its receiver, so `target` is alive whenever it runs.
        QMetaObject::invokeMethod(
            receiver, [target = listener, idm] { target->ask_pin(idm); }, Qt::QueuedConnection);
    }
};

FelicaListener::FelicaListener(const platform::Context& ctx, PasswordCallback on_password_ready,
                               std::shared_ptr<CardReader> reader, FelicaListenerOptions options)
    : ctx_(ctx),
      on_password_ready_(std::move(on_password_ready)),
      receiver_(std::make_unique<QObject>()),
      shared_(std::make_shared<Shared>()) {
    shared_->reader = std::move(reader);
    shared_->options = std::move(options);
    shared_->receiver = receiver_.get();
    shared_->listener = this;
}

FelicaListener::~FelicaListener() {
    shared_->running = false;
    shared_->stop.request_stop();
    {
        std::lock_guard lock(shared_->post_lock);
        shared_->receiver = nullptr;
        shared_->listener = nullptr;
    }
    receiver_.reset();
}

void FelicaListener::start_loop() {
    if (started_ || shared_->running) return;
    shared_->running = true;
    try {
        std::thread(run, shared_).detach();
    } catch (const std::system_error& e) {
        shared_->running = false;
        throw platform::Error(u"IC-card listener thread could not start: "_s +
                              platform::error_text(e));
    }
    started_ = true;
}

void FelicaListener::stop_loop() {
    shared_->running = false;
    shared_->stop.request_stop();
    shared_->options.log(u"[IC] FeliCa Listener stopped."_s);
}

bool FelicaListener::running() const {
    return shared_->running;
}

void FelicaListener::run(const std::shared_ptr<Shared>& shared) {
    shared->options.log(u"[IC] FeliCa Listener started."_s);
    while (shared->running) {
        run_cycle(*shared);
        std::this_thread::sleep_for(shared->options.pause);
    }
}

namespace {

// One reading: the reader opened, a card waited for, the reader closed. The IDm text of a
// FeliCa card, with its masked line; nothing for no card or another kind, or after the line of
// a failure.
std::optional<QString> read_idm(CardReader& reader, const std::stop_token& stop,
                                const LineSink& log) {
    bool opened = false;
    try {
        reader.open();
        opened = true;
        const std::optional<QByteArray> idm = reader.wait_for_card(stop);
        opened = false;
        reader.close();
        if (!idm || idm->isEmpty()) return std::nullopt;
        const QString text = idm_text(*idm);
        log(u"[IC] IDm(FeliCa): "_s + masked_idm(text));
        return text;
    } catch (const std::exception& e) {
        log(u"[IC] Error: "_s + platform::error_text(e));
        if (opened) reader.close();
        return std::nullopt;
    }
}

}  // namespace

void FelicaListener::run_cycle(Shared& shared) {
    if (const std::optional<QString> idm =
            read_idm(*shared.reader, shared.stop.get_token(), shared.options.log))
        shared.post_ask_pin(*idm);
}

std::optional<QString> ask_pin_and_derive(const platform::Context& ctx, const QString& idm) {
    return derive_with_pin(
        ctx, idm,
        ctx.prompts.ask_text(ctx.owner, u"PIN入力"_s, u"PIN（4桁数字）を入力してください:"_s, u'●'));
}

std::optional<QString> derive_with_pin(const platform::Context& ctx, const QString& idm,
                                       std::optional<QString> pin) {
    if (!pin || pin->isEmpty()) return std::nullopt;
    if (!is_valid_pin(*pin)) {
        platform::wipe(*pin);
        ctx.prompts.warning(ctx.owner, u"PINエラー"_s, u"4桁の数字を入力してください。"_s);
        return std::nullopt;
    }
    QString password = derive_ic_password(idm, *pin);
    platform::wipe(*pin);
    return password;
}

std::optional<QString> wait_for_felica_card(CardReader& reader, std::stop_token stop,
                                            const FelicaListenerOptions& options) {
    while (!stop.stop_requested()) {
        std::optional<QString> idm = read_idm(reader, stop, options.log);
        if (idm && !stop.stop_requested()) return idm;
        if (!stop.stop_requested()) std::this_thread::sleep_for(options.pause);
    }
    return std::nullopt;
}

std::optional<QString> read_card_password(const platform::Context& ctx, CardReader& reader,
                                          std::stop_token stop,
                                          const FelicaListenerOptions& options) {
    while (std::optional<QString> idm = wait_for_felica_card(reader, stop, options)) {
        if (std::optional<QString> password = ask_pin_and_derive(ctx, *idm)) {
            options.log(u"[IC] 認証成功"_s);
            return password;
        }
        if (!stop.stop_requested()) std::this_thread::sleep_for(options.pause);
    }
    return std::nullopt;
}

void FelicaListener::ask_pin(const QString& idm) {
    try {
        const std::optional<QString> derived = ask_pin_and_derive(ctx_, idm);
        if (!derived) return;
        const QString password = *derived;
        shared_->options.log(u"[IC] 認証成功"_s);
        QMetaObject::invokeMethod(
            receiver_.get(), [callback = on_password_ready_, password] { callback(password); },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        ctx_.prompts.error(ctx_.owner, u"エラー"_s,
                           u"PIN入力処理中にエラー: "_s + platform::error_text(e));
    }
}

}  // namespace kessvane::auth
