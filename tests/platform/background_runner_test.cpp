// The time left of a command, on a clock the test moves: only the time its work runs counts,
// not a file dialog before it nor a question between two of its pieces.
#include "platform/background_runner.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kessvane::platform {
namespace {

constexpr qint64 PIECE_BYTES = 100'000'000;
constexpr int STEPS = 100;
constexpr double PIECE_SECONDS = 6.0;

// One piece of steady work, PIECE_SECONDS long on `clock`; `at_step` runs after each step.
void run_piece(BackgroundRunner& runner, std::atomic<double>& clock, Phase phase,
               const std::function<void(int)>& at_step) {
    runner.run([&](const Work& work) {
        work.enter(phase);
        work.begin(PIECE_BYTES);
        for (int step = 1; step <= STEPS; ++step) {
            clock = clock + PIECE_SECONDS / STEPS;
            work.advance(PIECE_BYTES / STEPS);
            at_step(step);
        }
    });
}

TEST(BackgroundRunnerTimeLeft, IsWithinTwiceTheTruthWhateverTheUserTookBeforeOrBetween) {
    const struct {
        const char* what;
        double before;   // a file dialog before the work
        double between;  // a question between the two pieces
    } cases[] = {
        {"no waiting", 0, 0},
        {"30 s in the file dialog", 30, 0},
        {"20 s behind a question between the pieces", 0, 20},
        {"both", 30, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BackgroundRunner runner;
        std::atomic<double> clock{100.0};
        runner.set_clock([&clock] { return clock.load(); });
        runner.begin_command();
        runner.expect({{Phase::Encrypting, PIECE_BYTES}, {Phase::Overwriting, PIECE_BYTES}});
        clock = clock + c.before;

        // The truth is the work still to do, at the pace it has gone so far.
        const double whole = 2 * PIECE_SECONDS;
        const auto within_twice = [&](double done_seconds) {
            const double truth = whole - done_seconds;
            const std::optional<qint64> left = runner.seconds_left();
            ASSERT_TRUE(left.has_value());
            EXPECT_GE(static_cast<double>(*left), truth / 2) << "truth " << truth;
            EXPECT_LE(static_cast<double>(*left), truth * 2) << "truth " << truth;
        };
        // A tenth of the whole command: a fifth of its first piece.
        run_piece(runner, clock, Phase::Encrypting, [&](int step) {
            if (step == STEPS / 5) within_twice(whole / 10);
        });
        clock = clock + c.between;
        // A tenth into the second piece.
        run_piece(runner, clock, Phase::Overwriting, [&](int step) {
            if (step == STEPS / 10) within_twice(PIECE_SECONDS * 1.1);
        });
        runner.end_command();
    }
}

}  // namespace
}  // namespace kessvane::platform
