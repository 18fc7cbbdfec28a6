#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "platform/work.h"

namespace kessvane::platform {

// How far one command is, over all the pieces of work it runs (reading an earlier container,
// the work itself, the read-back, the overwrite of the source) and, in a run over several
// files, over all of them: one fraction that never goes back, the word for what is being done,
// and a time left that is steady and never says nothing is left while work remains.
//
// A command that knows its pieces says so first (expect); each piece then fills its share of
// the bar, weighed by its bytes. A piece that was not expected moves the word, not the bar. A
// command that says nothing gets each piece as it comes, and the bar waits rather than go back.
// Times are seconds on any steady clock, given by the caller.
class CommandProgress {
public:
    // A new command (or run) starts at `now`.
    void restart(double now);
    // The pieces of work the command (or, in a run, the current file) will go through next.
    void expect(const std::vector<Stage>& stages);
    // In a run over several files: `index` of `count` (from 0) is the current one.
    void set_file(int index, int count);
    // A piece of work starts, or its count moves on.
    void update(Phase phase, qint64 done, qint64 total, double now);

    // 0 to 1; never less than what it said before, since restart.
    double fraction();
    Phase phase() const { return phase_; }
    // True once any piece of work has reported since restart.
    bool started() const { return started_; }
    // "3/40  暗号化中  45%  123.4 MB/s  残り 0:12".
    QString status_line(double now);
    // The seconds left as shown: nothing until the estimate is worth showing.
    std::optional<qint64> seconds_left(double now);

private:
    struct Planned {
        Phase phase;
        double weight;
        double progress;  // 0 to 1
    };

    double file_fraction() const;

    std::vector<Planned> plan_;
    bool planned_ = false;
    std::size_t current_ = 0;  // the piece of plan_ now running
    bool in_plan_ = false;     // whether the running piece is plan_[current_]
    double file_best_ = 0.0;   // the largest file fraction said for the current file
    int file_index_ = 0;
    int file_count_ = 0;

    Phase phase_ = Phase::Working;
    bool started_ = false;
    qint64 stage_done_ = 0;
    qint64 stage_total_ = 0;
    double stage_began_ = 0.0;
    double began_ = 0.0;
    double shown_ = 0.0;

    // The smoothed time left, and when it was last worked out.
    std::optional<double> left_;
    double left_at_ = 0.0;
};

}  // namespace kessvane::platform
