#include "platform/task_pool.h"

#include <algorithm>
#include <exception>

namespace kessvane::platform {

struct TaskPool::Batch {
    std::size_t count;
    const std::function<void(std::size_t)>& work;
    std::size_t taken = 0;  // pieces begun (or, after a failure, the end: no more are taken)
    std::size_t ended = 0;  // pieces ended
    std::exception_ptr failure = {};
};

TaskPool& TaskPool::shared() {
    static TaskPool pool(std::max(std::thread::hardware_concurrency(), 1U) - 1);
    return pool;
}

TaskPool::TaskPool(std::size_t threads) {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { serve(); });
}

TaskPool::~TaskPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_waiting_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool TaskPool::run_one(Batch& batch, std::unique_lock<std::mutex>& lock) {
    if (batch.taken >= batch.count) return false;
    const std::size_t i = batch.taken++;
    // The last piece taken: the other threads need not look at this batch any more.
    if (batch.taken >= batch.count) std::erase(batches_, &batch);
    lock.unlock();
    std::exception_ptr error;
    try {
        batch.work(i);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !batch.failure) {
        batch.failure = error;
        // Nothing more of a failed batch begins.
        if (batch.taken < batch.count) std::erase(batches_, &batch);
        batch.count = batch.taken;
    }
    ++batch.ended;
    if (batch.ended == batch.taken && batch.taken >= batch.count) piece_ended_.notify_all();
    return true;
}

void TaskPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_waiting_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
        if (batches_.empty()) return;  // stopping, and nothing left to help with
        run_one(*batches_.front(), lock);
    }
}

void TaskPool::run_all(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    if (threads_.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    Batch batch{count, work};
    std::unique_lock lock(mutex_);
    batches_.push_back(&batch);
    work_waiting_.notify_all();
    while (run_one(batch, lock)) {
    }
    piece_ended_.wait(lock, [&] { return batch.ended == batch.taken; });
    if (batch.failure) std::rethrow_exception(batch.failure);
}

}  // namespace kessvane::platform
