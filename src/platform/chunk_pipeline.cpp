#include "platform/chunk_pipeline.h"

#include <QByteArray>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/big_buffer.h"
#include "platform/secure_bytes.h"

namespace kessvane::platform {

namespace {

// What the threads of one run share. Chunk c lives in buffer c % depth; a step may take chunk c
// once the step before it has passed it on, and the filler may reuse a buffer once the last step
// has let go of the chunk that was in it.
struct Flow {
    explicit Flow(std::size_t steps) : passed(steps, 0) {}

    std::mutex mutex;
    std::condition_variable changed;
    qint64 filled = 0;           // chunks the filler has handed on
    bool ended = false;          // the filler has found the end: `filled` is all there is
    std::vector<qint64> passed;  // per step: chunks it is done with
    std::exception_ptr error;    // the first failure; everyone stops at the next chunk

    void fail(std::exception_ptr e) {
        {
            const std::lock_guard lock(mutex);
            if (!error) error = std::move(e);
        }
        changed.notify_all();
    }
    void done(std::size_t step) {
        {
            const std::lock_guard lock(mutex);
            ++passed[step];
        }
        changed.notify_all();
    }
};

// One step's thread: every chunk in order until the end or a failure.
void serve(Flow& flow, std::size_t step, const ChunkStep& work,
           const std::vector<QByteArray>& buffers, const std::vector<qsizetype>& sizes) {
    const auto depth = static_cast<qint64>(buffers.size());
    try {
        for (qint64 c = 0;; ++c) {
            {
                std::unique_lock lock(flow.mutex);
                const qint64& before = step == 0 ? flow.filled : flow.passed[step - 1];
                // Once the filler has ended, `filled` counts every chunk there will be.
                const auto last = [&] { return flow.ended && c >= flow.filled; };
                flow.changed.wait(lock, [&] { return flow.error || before > c || last(); });
                if (flow.error || last()) return;
            }
            const auto slot = static_cast<std::size_t>(c % depth);
            work(QByteArrayView(buffers[slot].constData(), sizes[slot]));
            flow.done(step);
        }
    } catch (...) {
        flow.fail(std::current_exception());
    }
}

}  // namespace

void run_chunk_pipeline(qsizetype chunk_size, int depth, const ChunkFill& fill,
                        const std::vector<ChunkStep>& steps) {
    // Two at least: the first two chunks tell whether the stream needs threads at all.
    const auto in_flight = static_cast<std::size_t>(std::max(depth, 2));
    // Made as they are first needed: a short stream never maps the buffers it does not reach.
    std::vector<QByteArray> buffers(in_flight);
    std::vector<qsizetype> sizes(in_flight, 0);
    std::vector<qsizetype> used(in_flight, 0);  // the most each buffer held: what is wiped
    Flow flow(steps.size());
    std::vector<std::thread> threads;
    const auto fill_slot = [&](std::size_t slot) {
        if (buffers[slot].isEmpty()) buffers[slot] = big_buffer(chunk_size);
        qsizetype n = 0;
        try {
            n = fill(buffers[slot].data(), chunk_size);
        } catch (...) {
            // A read that failed halfway may have left any part of the buffer written.
            used[slot] = chunk_size;
            throw;
        }
        used[slot] = std::max(used[slot], n);
        return n;
    };
    try {
        // A stream of one chunk (most files) is worked on this thread alone: no thread is
        // worth starting for it.
        const qsizetype first = fill_slot(0);
        const qsizetype second = first == 0 ? 0 : fill_slot(1);
        if (second == 0) {
            for (const ChunkStep& step : steps) {
                if (first > 0) step(QByteArrayView(buffers[0].constData(), first));
            }
        } else {
            sizes[0] = first;
            sizes[1] = second;
            flow.filled = 2;
            for (std::size_t s = 0; s < steps.size(); ++s) {
                threads.emplace_back(serve, std::ref(flow), s, std::cref(steps[s]),
                                     std::cref(buffers), std::cref(sizes));
            }
            for (qint64 c = 2;; ++c) {
                const auto slot = static_cast<std::size_t>(c % static_cast<qint64>(in_flight));
                {
                    std::unique_lock lock(flow.mutex);
                    const qint64& released = steps.empty() ? c : flow.passed.back();
                    flow.changed.wait(lock, [&] {
                        return flow.error || c - released < static_cast<qint64>(in_flight);
                    });
                    if (flow.error) break;
                }
                // The buffer is the filler's alone now: the last step has let go of it.
                const qsizetype n = fill_slot(slot);
                {
                    const std::lock_guard lock(flow.mutex);
                    if (n == 0) {
                        flow.ended = true;
                    } else {
                        sizes[slot] = n;
                        ++flow.filled;
                    }
                }
                flow.changed.notify_all();
                if (n == 0) break;
            }
        }
    } catch (...) {
        flow.fail(std::current_exception());
    }
    // A failure on the calling thread has told the steps to stop; a clean end lets them finish.
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < in_flight; ++i) {
        // Only what was written: the rest of the buffer was never touched and costs no page.
        buffers[i].resize(used[i]);
        wipe(buffers[i]);
    }
    if (flow.error) std::rethrow_exception(flow.error);
}

}  // namespace kessvane::platform
