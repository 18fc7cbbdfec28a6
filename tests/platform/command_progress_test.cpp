// One bar over every piece of work of a command, and of a run over several files: the pieces
// as the operations report them, in the orders the commands run them.
#include "platform/command_progress.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

namespace kessvane::platform {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr qint64 MB = 1'000'000;

// One piece of work as an operation reports it: begin, then its count in `steps` even steps.
struct Piece {
    Phase phase;
    qint64 total;
    int steps = 4;
};

struct Case {
    const char* name;
    std::vector<Stage> expected;  // what the command says ahead (none: nothing)
    std::vector<Piece> pieces;    // what runs
    double end;                   // the fraction once all has run
};

// Runs the pieces one second apart per step, checking at every report that the bar never
// goes back and the time left never reads as nothing while work remains.
void run(CommandProgress& p, const std::vector<Piece>& pieces, double& now,
         std::vector<double>& seen, QStringList& words) {
    for (const Piece& piece : pieces) {
        p.update(piece.phase, 0, piece.total, now);
        words << phase_text(p.phase());
        for (int s = 1; s <= piece.steps; ++s) {
            now += 1.0;
            p.update(piece.phase, piece.total * s / piece.steps, piece.total, now);
            const double f = p.fraction();
            if (!seen.empty()) {
                EXPECT_GE(f, seen.back()) << "at " << words.join(u',').toStdString();
            }
            seen.push_back(f);
            const std::optional<qint64> left = p.seconds_left(now);
            if (f < 1.0 && left) {
                EXPECT_GE(*left, 1);
            }
            EXPECT_FALSE(p.status_line(now).contains(u"残り 0:00"_s));
        }
    }
}

TEST(CommandProgress, TheBarOnlyMovesForwardAcrossTheCommandsPieces) {
    const qint64 s = 64 * MB;
    const std::vector<Case> cases = {
        {"encrypt, read-back and a 3-pass overwrite, after reading an earlier container",
         {{Phase::Encrypting, s}, {Phase::Verifying, s}, {Phase::Overwriting, 3 * s}},
         {{Phase::Reading, 2 * s},
          {Phase::Encrypting, s},
          {Phase::Verifying, s},
          {Phase::Overwriting, 3 * s}},
         1.0},
        {"the deletion declined: the overwrite never comes",
         {{Phase::Encrypting, s}, {Phase::Verifying, s}, {Phase::Overwriting, s}},
         {{Phase::Encrypting, s}, {Phase::Verifying, s}},
         0.66},
        {"the read-back larger than said (a WAV container)",
         {{Phase::Encrypting, s}, {Phase::Verifying, s}},
         {{Phase::Encrypting, s}, {Phase::Verifying, 2 * s}},
         1.0},
        {"nothing said ahead: decryption, then the history written back",
         {},
         {{Phase::Decrypting, s}, {Phase::Recording, s}},
         1.0},
        {"one piece begun twice over (a reader that starts again)",
         {{Phase::Verifying, s}},
         {{Phase::Verifying, s, 2}, {Phase::Verifying, s, 2}},
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandProgress p;
        double now = 0.0;
        p.restart(now);
        if (!c.expected.empty()) p.expect(c.expected);
        std::vector<double> seen;
        QStringList words;
        run(p, c.pieces, now, seen, words);
        EXPECT_NEAR(p.fraction(), c.end, 0.01);
        // The word follows the piece of work, expected or not.
        EXPECT_EQ(words.size(), static_cast<qsizetype>(c.pieces.size()));
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(words[static_cast<qsizetype>(i)], phase_text(c.pieces[i].phase));
    }
}

TEST(CommandProgress, ARunCountsFilesAndShowsTheRunsShareInBarAndText) {
    CommandProgress p;
    double now = 0.0;
    p.restart(now);
    std::vector<double> seen;
    QStringList words;
    for (int i = 0; i < 40; ++i) {
        p.set_file(i, 40);
        p.expect({{Phase::Encrypting, MB}, {Phase::Verifying, MB}});
        run(p, {{Phase::Encrypting, MB, 1}, {Phase::Verifying, MB, 1}}, now, seen, words);
        if (i == 2) {
            // The third file is done: three fortieths of the run.
            const QString line = p.status_line(now);
            EXPECT_TRUE(line.startsWith(u"3/40  検証中  7%"_s)) << line.toStdString();
        }
    }
    EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
}

TEST(CommandProgress, TimeLeftWaitsUntilItMeansSomethingAndStaysSteady) {
    CommandProgress p;
    p.restart(0.0);
    p.expect({{Phase::Encrypting, 100 * MB}});
    p.update(Phase::Encrypting, 0, 100 * MB, 0.0);
    // Too early to say: no time, and no "0:00".
    p.update(Phase::Encrypting, 1 * MB, 100 * MB, 0.5);
    EXPECT_FALSE(p.seconds_left(0.5).has_value());
    EXPECT_EQ(p.status_line(0.5), u"暗号化中  1%  2.0 MB/s"_s);
    // A steady 10 MB/s: half done after 5 s, 5 s left.
    std::optional<qint64> left;
    for (int t = 1; t <= 5; ++t) {
        p.update(Phase::Encrypting, t * 10 * MB, 100 * MB, t);
        left = p.seconds_left(t);
    }
    ASSERT_TRUE(left.has_value());
    EXPECT_NEAR(static_cast<double>(*left), 5.0, 1.0);
    // At the very end of the work still at least a second, never nothing.
    p.update(Phase::Encrypting, 100 * MB - 1, 100 * MB, 10.0);
    const std::optional<qint64> last = p.seconds_left(10.0);
    ASSERT_TRUE(last.has_value());
    EXPECT_GE(*last, 1);
    p.update(Phase::Encrypting, 100 * MB, 100 * MB, 10.0);
    EXPECT_FALSE(p.seconds_left(10.0).has_value());
}

}  // namespace
}  // namespace kessvane::platform
