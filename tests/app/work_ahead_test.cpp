// Work done ahead of a run on several threads: the run still takes the files in order, a
// file's output waits for the run to come to it, and a run that stops early leaves the files it
// did not come to untouched.
#include "app/work_ahead.h"

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kessvane::app {
namespace {

// What the works did: which files' outputs took their names, and how far ahead they ran.
struct Record {
    std::mutex mutex;
    std::vector<std::size_t> published;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::atomic<int> cancelled{0};
};

std::function<int(std::size_t, WorkAhead<int>&)> work_for(Record& r) {
    return [&r](std::size_t i, WorkAhead<int>& self) {
        const int now = ++r.running;
        int seen = r.most_running.load();
        while (now > seen && !r.most_running.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        --r.running;
        if (i == 5) throw std::runtime_error("file 5 is unreadable");
        try {
            self.wait_turn(i);
        } catch (const platform::CancelledError&) {
            ++r.cancelled;
            throw;
        }
        const std::lock_guard lock(r.mutex);
        r.published.push_back(i);
        return static_cast<int>(i * 10);
    };
}

TEST(WorkAhead, TheRunTakesFilesInOrderAndEachOutputWaitsForItsTurn) {
    for (const int workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        Record r;
        WorkAhead<int> ahead(12, workers, work_for(r));
        for (std::size_t i = 0; i < 12; ++i) {
            // Nothing past the files the run has come to has taken its name.
            {
                const std::lock_guard lock(r.mutex);
                for (std::size_t p : r.published) EXPECT_LT(p, i);
            }
            ahead.let_through(i);
            if (i == 5) {
                EXPECT_THROW(ahead.take(i), std::runtime_error);
                continue;
            }
            EXPECT_EQ(ahead.take(i), static_cast<int>(i * 10));
        }
        EXPECT_LE(r.most_running.load(), workers);
        const std::lock_guard lock(r.mutex);
        EXPECT_EQ(r.published.size(), 11u);
    }
}

TEST(WorkAhead, ARunThatStopsLeavesTheFilesItDidNotComeToUntouched) {
    Record r;
    {
        WorkAhead<int> ahead(40, 4, work_for(r));
        for (std::size_t i = 0; i < 3; ++i) {
            ahead.let_through(i);
            EXPECT_EQ(ahead.take(i), static_cast<int>(i * 10));
        }
        // Give the works time to run ahead and wait at their turns.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ahead.stop();
        EXPECT_THROW(ahead.take(20), platform::CancelledError);
    }
    const std::lock_guard lock(r.mutex);
    EXPECT_EQ(r.published, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_GE(r.cancelled.load(), 1) << "the works that ran ahead gave up at their turn";
    EXPECT_LE(r.cancelled.load(), 4) << "never more than the workers ahead";
}

}  // namespace
}  // namespace kessvane::app
