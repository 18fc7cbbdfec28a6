#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/work.h"

namespace kessvane::app {

// The part of a run's work that needs nobody (the encryption of each file) done ahead on
// several threads, while the run itself goes through the files one after the other and in
// order (its questions, its summary). `work(i, *this)` runs for i = 0, 1, … on up to `workers`
// threads, never more than `workers` files ahead of the one the run takes; take(i) waits for it and
// hands over what it gave or threw.
//
// What a file's work leaves on disk waits for its turn: a work calls wait_turn(i) just before
// its output takes its name, and goes on only once the run has come to that file (let_through).
// A run that stops early (stop(), or the end of this object) lets nothing more through: works
// still waiting or running throw CancelledError, so the files the run did not come to are left
// as they were, exactly as if the run had worked alone.
template <typename T>
class WorkAhead {
public:
    WorkAhead(std::size_t count, int workers, std::function<T(std::size_t, WorkAhead&)> work)
        : count_(count),
          workers_(static_cast<std::size_t>(std::max(
              1, std::min<int>(workers, static_cast<int>(std::max<std::size_t>(count, 1)))))),
          work_(std::move(work)),
          results_(count),
          errors_(count),
          done_(count) {
        for (std::size_t t = 0; t < workers_; ++t) threads_.emplace_back([this] { serve(); });
    }
    ~WorkAhead() {
        stop();
        for (std::thread& t : threads_) t.join();
    }
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // The run has come to file `i`: its output may take its name.
    void let_through(std::size_t i) {
        {
            const std::lock_guard lock(mutex_);
            through_ = std::max(through_, i + 1);
        }
        changed_.notify_all();
    }
    // What work(i) gave, once it has; rethrows what it threw.
    T take(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_[i] || (stopped_ && i >= next_); });
        if (!done_[i]) throw platform::CancelledError();
        taken_ = std::max(taken_, i + 1);
        changed_.notify_all();
        if (errors_[i]) std::rethrow_exception(errors_[i]);
        return std::move(*results_[i]);
    }
    // Whether work(i) has ended, waiting at most `timeout` for it.
    bool wait_done(std::size_t i, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done_[i] || stopped_; });
    }
    // Nothing more starts or takes its name.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    bool stopped() const {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }
    // For work(i): returns once the run has come to file `i`; CancelledError once it stopped.
    void wait_turn(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || through_ > i; });
        if (stopped_) throw platform::CancelledError();
    }

private:
    void serve() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                // Never more files ahead than there are threads.
                changed_.wait(
                    lock, [&] { return stopped_ || next_ >= count_ || next_ < taken_ + workers_; });
                if (stopped_ || next_ >= count_) return;
                i = next_++;
            }
            std::optional<T> result;
            std::exception_ptr error;
            try {
                result.emplace(work_(i, *this));
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                results_[i] = std::move(result);
                errors_[i] = error;
                done_[i] = true;
            }
            changed_.notify_all();
        }
    }

    const std::size_t count_;
    const std::size_t workers_;
    std::function<T(std::size_t, WorkAhead&)> work_;
    std::vector<std::optional<T>> results_;
    std::vector<std::exception_ptr> errors_;
    std::vector<bool> done_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    std::size_t through_ = 0;
    bool stopped_ = false;
};

}  // namespace kessvane::app
