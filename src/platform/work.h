#pragma once

#include <QtGlobal>
#include <functional>
#include <vector>

#include "platform/errors.h"

namespace kessvane::platform {

// The text a front end shows for a cancelled operation.
QString cancelled_text();

// A long operation stopped at the user's request. Nothing it was writing is left behind.
// Deliberately outside the std::exception tree: a stop the user asked for is no failure, and no
// `catch (const std::exception&)` written for failures can swallow it and show it as one. The
// front ends catch it where they end a command (the busy wrapper, a window's handler guard,
// kessvane-cli's command runner) or where a batch moves on.
class CancelledError {
public:
    CancelledError() = default;
    // A stop that leaves more on disk than nothing says what it left.
    explicit CancelledError(QString what_was_left) : left_(std::move(what_was_left)) {}
    QString message() const { return left_.isEmpty() ? cancelled_text() : left_; }

private:
    QString left_;
};

// What a piece of long work is doing, for the word a front end shows beside its figures.
enum class Phase {
    Working,  // nothing more particular said
    Reading,  // reading what an operation needs before its work (an earlier container)
    Encrypting,
    Decrypting,
    Verifying,    // reading back what was written, or checking a file
    Overwriting,  // overwriting a file before it is removed
    Hashing,      // the digest of a file (signatures)
    Recording,    // writing a container's history back
};

// "暗号化中", "検証中", …: the word for `phase`.
QString phase_text(Phase phase);

// A piece of work a command expects to run, and about how many bytes it will go through: what
// lets a front end weigh the pieces of one command on one bar.
struct Stage {
    Phase phase;
    qint64 bytes;
};

// What a long operation reports to, and learns from, whoever started it: how many bytes of a
// known total are done, and whether it should stop. Both callbacks may be called from a worker
// thread; either may be empty. A default Work reports nowhere and never stops.
class Work {
public:
    using Progress = std::function<void(Phase phase, qint64 done, qint64 total)>;
    using Cancelled = std::function<bool()>;

    Work() = default;
    Work(Progress progress, Cancelled cancelled)
        : progress_(std::move(progress)), cancelled_(std::move(cancelled)) {}

    // Names what the counts that follow are doing (Working until named).
    void enter(Phase phase) const { phase_ = phase; }
    // Starts a new count of `total` bytes.
    void begin(qint64 total) const;
    // `bytes` more are done; throws CancelledError when the operation should stop.
    void advance(qint64 bytes) const;
    // Throws CancelledError when the operation should stop.
    void check() const;
    bool cancel_requested() const { return cancelled_ && cancelled_(); }

private:
    Progress progress_;
    Cancelled cancelled_;
    mutable qint64 done_ = 0;
    mutable qint64 total_ = 0;
    mutable Phase phase_ = Phase::Working;
};

// Runs the work of an operation once its questions are answered. The window runs it on a
// worker thread while its event loop turns; the command line and the tests run it in place.
class Runner {
public:
    virtual ~Runner() = default;
    virtual void run(const std::function<void(const Work&)>& job) = 0;
    // The pieces of work the current command is about to run, in order; those already run stay
    // counted. A runner that shows no bar may ignore it.
    virtual void expect(const std::vector<Stage>& stages) { (void)stages; }
};

// Tells `runner` (when there is one) the stages to come.
void expect_stages(Runner* runner, const std::vector<Stage>& stages);

// "0:12", "1:02:03": a count of seconds as a clock reads.
QString clock_text(qint64 seconds);

// "45%  123.4 MB/s  残り 0:12": how far a piece of work is, for a status line.
QString progress_text(qint64 done, qint64 total, double seconds);

// Runs `job` in place with `runner`, or with a Work that reports nowhere when there is none.
void run_work(Runner* runner, const std::function<void(const Work&)>& job);

}  // namespace kessvane::platform
