#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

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
    void cancel() { stop_.request_stop(); }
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
    std::optional<qint64> seconds_left();
    Phase phase();

    // Seconds on a steady clock; by default the system's. The command's time counts only
    // while its work runs: not before the first piece (a file dialog), nor between two (a
    // question, a box), so that the time left is worked out from the work alone.
    using Clock = std::function<double()>;
    void set_clock(Clock clock) { clock_ = std::move(clock); }

signals:
    void started();
    void finished();
    // A piece of work begins; sent from the worker thread.
    void stage_started(kessvane::platform::Phase phase);

private:
    // The seconds the command's work has run so far (with progress_mutex_ held).
    double now() const;
    // A new command begins: no work time yet (with progress_mutex_ held).
    void restart();

    // Asked by cancel(); made afresh for each run.
    std::stop_source stop_;
    bool running_ = false;
    bool in_command_ = false;
    Clock clock_ = system_clock();
    std::mutex progress_mutex_;
    CommandProgress progress_;
    double worked_ = 0.0;                  // seconds of the pieces that have ended
    std::optional<double> piece_began_;    // on clock_, while a piece runs

    static Clock system_clock();
};

}  // namespace kessvane::platform
