/*
 * Starts a thread for each job and holds the caller in a nested event loop until the worker posts
 * a quit to it. The worker reports through the Work callbacks, which update the shared progress
 * under progress_mutex_, the lock the query methods take too. Elapsed time is the sum of the ended
 * pieces plus the one under way.
 */
#include "platform/background_runner.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <memory>
#include <thread>

namespace kessvane::platform {

BackgroundRunner::Clock BackgroundRunner::system_clock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return static_cast<double>(timer->nsecsElapsed()) / 1e9; };
}

// With 4 s in worked_ and a piece begun at 10 s, a clock at 12.5 s gives 6.5.
double BackgroundRunner::now() const {
    return worked_ + (piece_began_ ? clock_() - *piece_began_ : 0.0);
}

void BackgroundRunner::restart() {
    worked_ = 0.0;
    piece_began_.reset();
    progress_.restart(0.0);
}

void BackgroundRunner::begin_command() {
    in_command_ = true;
    const std::lock_guard lock(progress_mutex_);
    restart();
}

void BackgroundRunner::end_command() {
    in_command_ = false;
}

void BackgroundRunner::set_file(int index, int count) {
    const std::lock_guard lock(progress_mutex_);
    progress_.set_file(index, count);
}

void BackgroundRunner::expect(const std::vector<Stage>& stages) {
    const std::lock_guard lock(progress_mutex_);
    progress_.expect(stages);
}

double BackgroundRunner::fraction() {
    const std::lock_guard lock(progress_mutex_);
    return progress_.fraction();
}

QString BackgroundRunner::status_line() {
    const std::lock_guard lock(progress_mutex_);
    return progress_.status_line(now());
}

bool BackgroundRunner::progress_started() {
    const std::lock_guard lock(progress_mutex_);
    return progress_.started();
}

std::optional<qint64> BackgroundRunner::seconds_left() {
    const std::lock_guard lock(progress_mutex_);
    return progress_.seconds_left(now());
}

Phase BackgroundRunner::phase() {
    const std::lock_guard lock(progress_mutex_);
    return progress_.phase();
}

void BackgroundRunner::run(const std::function<void(const Work&)>& job) {
    {
        const std::lock_guard lock(progress_mutex_);
        if (!in_command_) restart();
        piece_began_ = clock_();
    }
    // A stop request cannot be withdrawn, so a source kept from a cancelled run would stop this
    // one at once.
    stop_ = std::stop_source();
    running_ = true;
    emit started();

    const Work work(
        [this](Phase phase, qint64 done, qint64 total) {
            // Sent before the lock is taken: a directly connected slot may call phase(), which
            // locks the same non-recursive mutex.
            if (done == 0) emit stage_started(phase);
            const std::lock_guard lock(progress_mutex_);
            progress_.update(phase, done, total, now());
        },
        [stop = stop_.get_token()] { return stop.stop_requested(); });
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job(work);
        } catch (...) {
            // An exception leaving the thread's function would end the process, so it is carried
            // to the caller's thread.
            failure = std::current_exception();
        }
        // Queued: reaches the loop even when it has not started turning yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    {
        const std::lock_guard lock(progress_mutex_);
        // Before the reset, since now() counts the running piece only while piece_began_ is set.
        worked_ = now();
        piece_began_.reset();
    }

    running_ = false;
    emit finished();
    // Last, so that a failed job also clears running_ and sends finished().
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kessvane::platform
