// The overlapped chunk steps: every step sees every chunk, in order and whole; no more than
// `depth` chunks are ever in flight; a failure anywhere stops everyone, and every thread is
// joined before it reaches the caller.
#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/chunk_pipeline.h"
#include "platform/errors.h"
#include "platform/work.h"

using namespace kessvane::platform;

namespace {

constexpr qsizetype CHUNK = 1000;

// A stream of `total` bytes (a counting pattern) handed out in chunks of CHUNK.
struct Source {
    explicit Source(qsizetype total) : total(total) {}
    qsizetype total;
    qsizetype at = 0;
    int fills = 0;
    qsizetype fill(char* into, qsizetype capacity) {
        ++fills;
        const qsizetype n = std::min(capacity, total - at);
        for (qsizetype i = 0; i < n; ++i) into[i] = static_cast<char>((at + i) % 251);
        at += n;
        return n;
    }
    QByteArray expected() const {
        QByteArray all(total, Qt::Uninitialized);
        for (qsizetype i = 0; i < total; ++i) all[i] = static_cast<char>(i % 251);
        return all;
    }
};

}  // namespace

TEST(ChunkPipeline, EveryStepSeesTheWholeStreamInOrder) {
    for (const qsizetype total : {qsizetype{0}, qsizetype{1}, CHUNK, 3 * CHUNK + 7, 40 * CHUNK}) {
        SCOPED_TRACE(total);
        Source source(total);
        QByteArray seen[3];
        std::vector<ChunkStep> steps;
        for (QByteArray& s : seen) steps.push_back([&s](QByteArrayView c) { s.append(c); });
        run_chunk_pipeline(
            CHUNK, 2, [&](char* into, qsizetype cap) { return source.fill(into, cap); }, steps);
        for (const QByteArray& s : seen) EXPECT_EQ(s, source.expected());
    }
}

// A step that lags holds the filler back: the buffers are reused, never outrun.
TEST(ChunkPipeline, NoMoreThanDepthChunksAreInFlight) {
    constexpr int DEPTH = 3;
    Source source(50 * CHUNK);
    std::atomic<int> filled{0};
    std::atomic<int> released{0};
    std::atomic<int> most{0};
    run_chunk_pipeline(
        CHUNK, DEPTH,
        [&](char* into, qsizetype cap) {
            const qsizetype n = source.fill(into, cap);
            if (n > 0) most = std::max(most.load(), ++filled - released.load());
            return n;
        },
        {[](QByteArrayView) {},
         [&](QByteArrayView) {
             std::this_thread::sleep_for(std::chrono::microseconds(200));
             ++released;
         }});
    EXPECT_EQ(released.load(), 50);
    EXPECT_LE(most.load(), DEPTH);
}

// A failure in a step or in the filler (a cancel) reaches the caller once all threads have
// ended; the filler stops soon after instead of reading the rest of the stream.
TEST(ChunkPipeline, AFailureAnywhereStopsEveryoneAndIsRethrown) {
    enum class Where { FirstStep, LastStep, Filler };
    for (const Where where : {Where::FirstStep, Where::LastStep, Where::Filler}) {
        SCOPED_TRACE(static_cast<int>(where));
        Source source(1000 * CHUNK);
        std::atomic<int> after_failure{0};
        std::atomic<bool> failed{false};
        // Each fails on the fifth chunk it sees; the counts are each thread's own.
        int seen[2] = {0, 0};
        const auto step = [&](Where me) {
            int& count = seen[me == Where::FirstStep ? 0 : 1];
            return [&, me](QByteArrayView) {
                if (failed) ++after_failure;
                if (me == where && ++count == 5) {
                    failed = true;
                    throw FileError(QStringLiteral("disk full"));
                }
            };
        };
        const auto run = [&] {
            run_chunk_pipeline(
                CHUNK, 2,
                [&](char* into, qsizetype cap) {
                    if (where == Where::Filler && source.fills == 5) throw CancelledError();
                    return source.fill(into, cap);
                },
                {step(Where::FirstStep), step(Where::LastStep)});
        };
        if (where == Where::Filler) {
            EXPECT_THROW(run(), CancelledError);
        } else {
            EXPECT_THROW(run(), FileError);
        }
        EXPECT_LT(source.fills, 12) << "the filler went on after the failure";
        // The step after a failed one never sees the chunk it failed on.
        EXPECT_LE(after_failure.load(), 2);  // at most `depth` chunks were in flight
    }
}
