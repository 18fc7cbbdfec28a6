#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <mutex>

#include "platform/command_progress.h"
#include "platform/work.h"

namespace kessvane::platform {

// Runs an operation's work on a worker thread while the caller's thread keeps its event
// loop turning (repaints, moves, the cancel button), and returns when the work is done,
// rethrowing what it threw. How far the work is, over all the runs of one command, is kept
// for the window to show; cancel() asks the work to stop.
class BackgroundRunner : public QObject, public Runner {
    Q_OBJECT

public:
    using QObject::QObject;

    void run(const std::function<void(const Work&)>& job) override;
    void expect(const std::vector<Stage>& stages) override;
    void cancel() { cancel_ = true; }
    bool running() const { return running_; }

    // The runs between these two make one command on one bar; a run outside them is a command
    // of its own.
    void begin_command();
    void end_command();
    // In a run over several files: the current file, from 0, of `count`.
    void set_file(int index, int count);

    // The command's progress as it is now (any thread).
    double fraction();
    QString status_line();
    bool progress_started();

signals:
    void started();
    void finished();
    // A piece of work begins; sent from the worker thread.
    void stage_started(kessvane::platform::Phase phase);

private:
    double now() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

    std::atomic<bool> cancel_{false};
    bool running_ = false;
    bool in_command_ = false;
    QElapsedTimer clock_;
    std::mutex progress_mutex_;
    CommandProgress progress_;
};

}  // namespace kessvane::platform
