// The one pool of the process: every piece runs once, on the pool's threads and the asking
// thread only, however many batches run at once and even when a piece asks for a batch itself;
// a failing piece ends its batch.
#include "platform/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kessvane::platform {
namespace {

TEST(TaskPool, ManyBatchesAtOnceRunOnTheSameThreadsAndNestedOnesEnd) {
    TaskPool pool(2);
    constexpr std::size_t CALLERS = 6;
    constexpr std::size_t PIECES = 50;
    constexpr std::size_t INNER = 20;
    std::mutex mutex;
    std::set<std::thread::id> ran_on;
    std::vector<std::atomic<int>> runs(CALLERS * PIECES * INNER);
    std::vector<std::thread::id> callers(CALLERS);
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < CALLERS; ++c) {
        threads.emplace_back([&, c] {
            callers[c] = std::this_thread::get_id();
            pool.run_all(PIECES, [&](std::size_t p) {
                // A piece that checks a chain of its own: it joins that batch as well.
                pool.run_all(INNER, [&](std::size_t i) {
                    ++runs[(c * PIECES + p) * INNER + i];
                    const std::lock_guard lock(mutex);
                    ran_on.insert(std::this_thread::get_id());
                });
            });
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
    // The pool's two threads and the callers themselves: no thread was made for a batch.
    for (const std::thread::id& id : callers) ran_on.erase(id);
    EXPECT_LE(ran_on.size(), pool.threads());
}

TEST(TaskPool, AFailingPieceEndsItsBatchAndIsRethrown) {
    TaskPool pool(2);
    std::atomic<int> begun{0};
    constexpr std::size_t PIECES = 3000;
    EXPECT_THROW(pool.run_all(PIECES,
                              [&](std::size_t i) {
                                  ++begun;
                                  if (i == 3) throw std::runtime_error("broken");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              }),
                 std::runtime_error);
    EXPECT_LT(begun.load(), static_cast<int>(PIECES));
    // The pool goes on serving.
    std::atomic<int> after{0};
    pool.run_all(100, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 100);
}

}  // namespace
}  // namespace kessvane::platform
