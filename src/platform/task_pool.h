#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kessvane::platform {

// One pool of worker threads for the whole process, sized to the cores and made once, for work
// that splits into independent pieces (the seals of a long chain). The thread that asks joins
// the work: it takes pieces itself until none is left, and then waits only for the pieces other
// threads already began. So a batch always moves on even when every pool thread is busy with
// another one, a piece may itself ask for a batch (a chain checked inside a file's work done
// ahead) without a deadlock, and the number of threads stays the same however many batches run
// at once.
class TaskPool {
public:
    // The process's pool: one thread fewer than the cores, the asking thread being the last.
    static TaskPool& shared();

    explicit TaskPool(std::size_t threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    std::size_t threads() const { return threads_.size(); }

    // Runs work(i) for every i below `count`, on the pool's threads and this one, and returns
    // once all have run. The first exception a piece throws is rethrown here once the pieces
    // already begun have ended; the pieces not begun by then are not run.
    void run_all(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    struct Batch;
    void serve();
    // Takes the next piece of `batch` and runs it with the lock released; false when no piece
    // is left to take.
    bool run_one(Batch& batch, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable work_waiting_;
    std::condition_variable piece_ended_;
    std::deque<Batch*> batches_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kessvane::platform
