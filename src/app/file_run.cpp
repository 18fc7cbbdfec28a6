#include "app/file_run.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "app/password_steps.h"
#include "app/work_ahead.h"
#include "container/blockchain.h"
#include "container/container.h"
#include "platform/file_identity.h"
#include "platform/work.h"

namespace kessvane::app {

namespace {

// How far each file's work ahead has come, written by its worker and read by the run when it
// has come to that file: what the bar shows while the run waits for it.
class AheadProgress {
public:
    explicit AheadProgress(std::size_t count) : files_(count) {}

    platform::Work::Progress reporter(std::size_t i) {
        return [this, i](platform::Phase phase, qint64 done, qint64 total) {
            Counts& c = files_[i];
            c.phase = static_cast<int>(phase);
            c.total = total;
            c.done = done;
        };
    }

    // Passes what file `i` did since the last call on to `work`, the run's piece for it.
    void forward(std::size_t i, const platform::Work& work) {
        Counts& c = files_[i];
        const qint64 total = c.total;
        const qint64 done = std::min(c.done.load(), total);
        if (total <= 0) return;
        if (total != begun_total_ || i != begun_file_) {
            work.enter(static_cast<platform::Phase>(c.phase.load()));
            work.begin(total);
            begun_file_ = i;
            begun_total_ = total;
            reported_ = 0;
        }
        if (done > reported_) {
            work.advance(done - reported_);
            reported_ = done;
        }
    }

private:
    struct Counts {
        std::atomic<int> phase{0};
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
    };
    std::vector<Counts> files_;
    std::size_t begun_file_ = static_cast<std::size_t>(-1);
    qint64 begun_total_ = 0;
    qint64 reported_ = 0;
};

bool is_password_operation(Operation operation) {
    return operation == Operation::Encrypt || operation == Operation::Decrypt;
}

FileResult skipped(const FileTask& task, const QString& why) {
    FileResult r{task.operation, Outcome::Skipped, Reason::ChangedSinceWalk};
    r.detail = why;
    return r;
}

}  // namespace

// What the work ahead of one file gave: the container or the plaintext, what it threw, or why
// the file was passed over; `stale` when the file changed before its turn (nothing published).
struct AheadDone {
    std::optional<container::EncryptedContainer> sealed;
    std::optional<container::DecryptResult> opened;
    std::exception_ptr error;
    std::optional<QString> passed_over;
    bool stale = false;
};

struct FileRun::Ahead {
    explicit Ahead(std::size_t count) : progress(count) {}
    AheadProgress progress;
    std::optional<WorkAhead<AheadDone>> work;
};

int FileRun::workers() {
    constexpr unsigned MAX_WORKERS = 3;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, MAX_WORKERS));
}

FileRun::FileRun(platform::Context& ctx, BatchRun& batch, std::vector<FileTask> tasks,
                 const RunSettings& settings, Step other)
    : ctx_(ctx),
      batch_(batch),
      tasks_(std::move(tasks)),
      settings_(settings),
      other_(std::move(other)) {
    const bool any_ahead = std::any_of(tasks_.begin(), tasks_.end(),
                                       [&](const FileTask& t) { return works_ahead(t); });
    if (tasks_.size() < 2 || workers() < 2 || !any_ahead) return;
    recheck_ = batch_.hand_over_recheck();
    ahead_ = std::make_unique<Ahead>(tasks_.size());
    ahead_->work.emplace(
        tasks_.size(), workers(), [this](std::size_t i, WorkAhead<AheadDone>& self) {
            AheadDone done;
            const FileTask& task = tasks_[i];
            if (!works_ahead(task)) return done;
            const platform::Work work(ahead_->progress.reporter(i),
                                      [&self] { return self.stopped(); });
            // The file as it was when its work began: at its turn it must still be so, or the
            // run works on it alone, as it finds it then.
            struct Stale {};
            const std::optional<platform::FileIdentity> before = platform::identity_of(task.path);
            const auto at_turn = [&] {
                self.wait_turn(i);
                if (platform::identity_of(task.path) != before) throw Stale{};
            };
            try {
                if (recheck_) {
                    done.passed_over = platform::changed_since_walk(task.found);
                    if (done.passed_over) return done;
                }
                if (task.operation == Operation::Encrypt) {
                    done.sealed = seal_file(task, settings_, work, at_turn);
                } else {
                    done.opened = open_file(task, settings_, work, at_turn);
                }
            } catch (const Stale&) {
                done.stale = true;
            } catch (...) {
                done.error = std::current_exception();
            }
            return done;
        });
}

FileRun::~FileRun() = default;

bool FileRun::works_ahead(const FileTask& task) const {
    return is_password_operation(task.operation) && container::memo_fits(settings_.memo());
}

FileResult FileRun::result(std::size_t index, const std::function<void()>& before_disposal) {
    const FileTask& task = tasks_[index];
    std::optional<AheadDone> done;
    if (ahead_) {
        WorkAhead<AheadDone>& work = *ahead_->work;
        work.let_through(index);
        const bool ahead = works_ahead(task);
        if (ahead && task.operation == Operation::Encrypt)
            container::expect_encryption(ctx_, task.path);
        const platform::Phase phase = !ahead ? platform::Phase::Working
                                      : task.operation == Operation::Encrypt
                                          ? platform::Phase::Encrypting
                                          : platform::Phase::Decrypting;
        // Waits, as a piece of work that the file's own progress moves, for what was done ahead.
        platform::run_work(ctx_.runner, [&](const platform::Work& w) {
            w.enter(phase);
            while (!work.wait_done(index, std::chrono::milliseconds(20))) {
                w.check();
                ahead_->progress.forward(index, w);
            }
            ahead_->progress.forward(index, w);
            done = work.take(index);
        });
        if (!ahead || done->stale) done.reset();
        if (done && done->passed_over) return skipped(task, *done->passed_over);
        // A file the run works on alone is checked here, as the batch would have.
        if (!done && recheck_) {
            if (const std::optional<QString> why = platform::changed_since_walk(task.found))
                return skipped(task, *why);
        }
    }
    if (!done) return alone(index, before_disposal);
    return finished(task, *done, before_disposal);
}

FileResult FileRun::finished(const FileTask& task, AheadDone& done,
                             const std::function<void()>& before_disposal) {
    if (done.error) return failed_with(task.operation, task.path, done.error);
    if (done.sealed) {
        if (before_disposal) before_disposal();
        return encrypted_file(ctx_, task, settings_, *done.sealed);
    }
    return decrypted_file(task, std::move(*done.opened));
}

FileResult FileRun::alone(std::size_t index, const std::function<void()>& before_disposal) {
    const FileTask& task = tasks_[index];
    if (!is_password_operation(task.operation)) {
        if (other_) return other_(index);
        return {task.operation, Outcome::Failed, Reason::NoOperation};
    }
    if (!container::memo_fits(settings_.memo()))
        return {task.operation, Outcome::Failed, Reason::MemoTooLong};
    AheadDone done;
    try {
        if (task.operation == Operation::Encrypt) {
            container::expect_encryption(ctx_, task.path);
            platform::run_work(ctx_.runner, [&](const platform::Work& work) {
                done.sealed = seal_file(task, settings_, work);
            });
        } else {
            platform::run_work(ctx_.runner, [&](const platform::Work& work) {
                done.opened = open_file(task, settings_, work);
            });
        }
    } catch (const platform::CancelledError&) {
        throw;
    } catch (...) {
        done.error = std::current_exception();
    }
    return finished(task, done, before_disposal);
}

void FileRun::run(const std::function<FileOutcome(std::size_t)>& step,
                  const std::function<bool()>& stop) {
    try {
        batch_.run(step, stop);
    } catch (const platform::CancelledError&) {
        // The work ahead is stopped before the caller hears of the stop: nothing more takes
        // its name.
        ahead_.reset();
        throw;
    }
    ahead_.reset();
}

}  // namespace kessvane::app
