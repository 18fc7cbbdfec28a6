#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/context.h"

namespace kessvane::auth {

// A place a file password comes from other than the keyboard: the IC card now, a security key
// later. The window offers each one as a switch in its toolbar and fills its password field
// from it; kessvane-cli takes one password from it (--password-source). A new source is one
// class and one line in password_sources().
class PasswordSource {
public:
    using Deliver = std::function<void(const QString& password)>;
    virtual ~PasswordSource() = default;

    // Begins listening. Every password the source derives goes to `deliver`, in the calling
    // thread's event loop; what it asks (a PIN) and tells goes through `ctx`.
    virtual void start(const platform::Context& ctx, Deliver deliver) = 0;
    // Stops listening and returns at once.
    virtual void stop() = 0;

    // The command line's way: one password, waited for on the calling thread (what it asks
    // goes through `ctx` as well); nothing once `keep_waiting` has turned false.
    virtual std::optional<QString> take_one(const platform::Context& ctx,
                                            const std::atomic<bool>& keep_waiting) = 0;

    // Whether start() does its whole work before it returns (a security key waits there for
    // its touch): the window then runs it as a command, busy and with キャンセル, and what it
    // throws is shown as a command's failure.
    virtual bool works_in_start() const { return false; }
    // Where the source's lines about what to do now go ("touch the key"); none by default.
    virtual void set_say(std::function<void(const QString&)> say) { (void)say; }
};

// What the window and the command line show around a source.
struct PasswordSourceTexts {
    QString button;      // the toolbar switch
    QString title;       // the title of its boxes
    QString started;     // switched on: what the user does now
    QString stopped;     // switched off
    QString done_title;  // a password was delivered into the window's field
    QString delivered;
};

struct PasswordSourceKind {
    QString id;           // its name on the command line
    QString object_name;  // the toolbar switch's object name
    PasswordSourceTexts texts;
    std::function<std::unique_ptr<PasswordSource>()> make;
};

// Every source, in the order of the toolbar.
const std::vector<PasswordSourceKind>& password_sources();
// The source named `id`; nothing for an unknown name.
const PasswordSourceKind* find_password_source(const QString& id);

}  // namespace kessvane::auth
