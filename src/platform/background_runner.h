#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <atomic>

#include "platform/work.h"

namespace kessvane::platform {

// Runs an operation's work on a worker thread while the caller's thread keeps its event
// loop turning (repaints, moves, the cancel button), and returns when the work is done,
// rethrowing what it threw. The progress is kept for the window to show; cancel() asks the
// work to stop.
class BackgroundRunner : public QObject, public Runner {
    Q_OBJECT

public:
    using QObject::QObject;

    void run(const std::function<void(const Work&)>& job) override;
    void cancel() { cancel_ = true; }
    bool running() const { return running_; }
    qint64 done() const { return done_; }
    qint64 total() const { return total_; }
    // Seconds since the work began.
    double elapsed() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

signals:
    void started();
    void finished();

private:
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    QElapsedTimer clock_;
};

}  // namespace kessvane::platform
