#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "auth/card_reader.h"
#include "platform/context.h"
#include "platform/diagnostics.h"

class QObject;

namespace kessvane::auth {

// IDm bytes as text: two upper-case hexadecimal digits per byte, in the order read.
QString idm_text(const QByteArray& idm);
// The IDm text for log lines: every digit but the last four replaced by '*', since the
// IDm is half of the secret that the derived password rests on.
QString masked_idm(const QString& idm);
// Exactly four characters, each a Unicode decimal or digit character (full-width and
// other script digits included).
bool is_valid_pin(const QString& pin);
// SHA-256 of the UTF-8 text "{idm}|{pin}" as 64 lower-case hexadecimal digits.
QString derive_ic_password(const QString& idm, const QString& pin);

// Receives the listener's diagnostic lines, from the listener thread as well.
// Standard output by default.
using LineSink = std::function<void(const QString&)>;

struct FelicaListenerOptions {
    std::chrono::milliseconds pause{1000};  // sleep after every cycle
    LineSink log = [](const QString& line) { platform::plain_line(line); };
};

// The PIN for a card read as `idm` (a prompt with "●" for each character), and the password
// derived from the two; nothing when the user cancels, or after a box when the PIN is not four
// digits. What the prompt throws propagates.
std::optional<QString> ask_pin_and_derive(const platform::Context& ctx, const QString& idm);
// The password for a card read as `idm` and the PIN the person gave (nothing: cancelled); a
// PIN that is not four digits gets a box and gives nothing.
std::optional<QString> derive_with_pin(const platform::Context& ctx, const QString& idm,
                                       std::optional<QString> pin);

// Waits for a FeliCa card on `reader`, a cycle as the listener's (with its lines) after another
// until one is read; its IDm text. Nothing once `stop` has been asked.
std::optional<QString> wait_for_felica_card(CardReader& reader, std::stop_token stop,
                                            const FelicaListenerOptions& options = {});

// One password from a card, on the calling thread: waits for a FeliCa card on `reader` (a
// cycle as the listener's, with its lines), asks its PIN, and begins again after a refused
// PIN or another kind of card. Nothing once `stop` has been asked.
std::optional<QString> read_card_password(const platform::Context& ctx, CardReader& reader,
                                          std::stop_token stop,
                                          const FelicaListenerOptions& options = {});

// Reads FeliCa cards on a thread of its own and asks for the PIN on the GUI thread.
// The thread is detached: the process never waits for it, and it keeps what it uses
// alive by itself, so destroying the listener while the thread waits is safe (the
// thread then ends after its cycle and whatever it posts is dropped).
// Construct, start, stop and destroy it on the GUI thread.
class FelicaListener {
public:
    using PasswordCallback = std::function<void(const QString&)>;

    // `ctx.owner` is the window that owns the PIN prompt and its boxes.
    FelicaListener(const platform::Context& ctx, PasswordCallback on_password_ready,
                   std::shared_ptr<CardReader> reader, FelicaListenerOptions options = {});
    ~FelicaListener();
    FelicaListener(const FelicaListener&) = delete;
    FelicaListener& operator=(const FelicaListener&) = delete;

    // Starts the thread the first time only; an ended listener is not restarted.
    void start_loop();
    // Asks the thread to end after its current cycle and returns at once.
    void stop_loop();
    bool running() const;

    // The PIN prompt for one card reading and the derivation (GUI thread).
    void ask_pin(const QString& idm);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);
    static void run_cycle(Shared& shared);

    platform::Context ctx_;
    PasswordCallback on_password_ready_;
    std::unique_ptr<QObject> receiver_;  // lives in the GUI thread; queued calls go to it
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

}  // namespace kessvane::auth
