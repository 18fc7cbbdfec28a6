#pragma once

// A scripted CardReader for the listener tests, and a thread-safe record of the
// listener's lines. Both are used from the listener thread and the test thread.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "auth/card_reader.h"
#include "platform/errors.h"

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::auth;

using namespace Qt::StringLiterals;

// Runs the event loop until `done` holds; false when it still does not after 10 s
// (a guard against a hang, not a timing check).
inline bool spin_until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class LineLog {
public:
    void add(const QString& line) {
        std::lock_guard lock(mutex_);
        lines_.append(line);
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    qsizetype count(const QString& line) const { return lines().count(line); }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// What one cycle does: open fails, the wait fails, the wait returns (an IDm or no card),
// or the wait blocks until the test presents a card or the listener stops waiting.
struct FakeCycle {
    enum Kind { OpenFails, WaitFails, Card, NoCard, Blocks };
    FakeCycle(Kind k = NoCard, QByteArray card_idm = {}) : kind(k), idm(std::move(card_idm)) {}
    Kind kind;
    QByteArray idm;
};

class FakeCardReader : public CardReader {
public:
    // Cycles beyond the script behave like `otherwise`.
    explicit FakeCardReader(std::deque<FakeCycle> script, FakeCycle otherwise = {})
        : script_(std::move(script)), otherwise_(otherwise) {}

    void open() override {
        std::unique_lock lock(mutex_);
        calls_.append(u"open"_s);
        current_ = next();
        if (current_.kind == FakeCycle::OpenFails) throw Error(u"no smart-card reader found"_s);
    }

    std::optional<QByteArray> wait_for_card(std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        calls_.append(u"wait"_s);
        switch (current_.kind) {
            case FakeCycle::WaitFails:
                throw Error(u"transmission failed"_s);
            case FakeCycle::Card:
                return current_.idm;
            case FakeCycle::Blocks:
                waiting_ = true;
                changed_.notify_all();
                while (!presented_ && !stop.stop_requested())
                    changed_.wait_for(lock, std::chrono::milliseconds(5));
                waiting_ = false;
                if (presented_) return std::exchange(presented_, std::nullopt);
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    void close() noexcept override {
        std::lock_guard lock(mutex_);
        calls_.append(u"close"_s);
    }

    // For a Blocks cycle: hand a card to the waiting listener.
    void present(const QByteArray& idm) {
        std::lock_guard lock(mutex_);
        presented_ = idm;
        changed_.notify_all();
    }
    bool waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    FakeCycle next() {
        if (script_.empty()) return otherwise_;
        FakeCycle c = script_.front();
        script_.pop_front();
        return c;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FakeCycle> script_;
    FakeCycle otherwise_;
    FakeCycle current_;
    std::optional<QByteArray> presented_;
    bool waiting_ = false;
    QStringList calls_;
};

}  // namespace kessvane::test
