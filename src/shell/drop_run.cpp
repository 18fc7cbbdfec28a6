#include "shell/drop_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/batch_run.h"
#include "platform/work.h"
#include "app/work_ahead.h"
#include "shell/drop_summary.h"
#include "shell/work_progress_window.h"

namespace kessvane::shell {

namespace {

using AheadWork = CommandDispatch::AheadWork;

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

// How many files of a drop are worked on at once: one per core, at most three (each holds
// about 12 MiB of buffers for a large file, and the disk is shared anyway).
int drop_workers() {
    constexpr unsigned MAX_WORKERS = 3;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, MAX_WORKERS));
}

}  // namespace

void run_drop_batch(platform::Context& ctx, CommandDispatch& dispatch, const DropPlan& plan,
                    WorkProgressPanel& progress, const std::function<bool()>& closing) {
    std::vector<platform::WalkedFile> found;
    QStringList shown;
    for (const DroppedFile& file : plan.files) {
        found.push_back(file.found);
        shown << file.path;
    }
    app::BatchRun batch(std::move(found), true, shown);
    for (const platform::WalkNote& note : plan.refused) {
        batch.summary().add(note.path, app::FileOutcome::failed(note.reason));
    }
    const int count = static_cast<int>(plan.files.size());
    dispatch.begin_batch(count);

    // Several files on several cores: the encryptions and decryptions run ahead, each output
    // taking its name only once the run has come to its file; the rest (questions, read-back,
    // disposal, the summary) goes file by file here, in order, as a run alone would.
    AheadProgress ahead_progress(plan.files.size());
    std::optional<app::WorkAhead<AheadWork>> ahead;
    const bool any_ahead =
        std::any_of(plan.files.begin(), plan.files.end(),
                    [&](const DroppedFile& f) { return dispatch.works_ahead(f); });
    if (count > 1 && drop_workers() > 1 && any_ahead) {
        dispatch.begin_ahead(ctx);
        const bool recheck = batch.hand_over_recheck();
        ahead.emplace(plan.files.size(), drop_workers(),
                      [&dispatch, &plan, &ahead_progress, recheck](
                          std::size_t i, app::WorkAhead<AheadWork>& self) {
                          const platform::Work work(ahead_progress.reporter(i),
                                                    [&self] { return self.stopped(); });
                          return dispatch.work_ahead(
                              plan.files[i], work, [&self, i] { self.wait_turn(i); }, recheck);
                      });
    }
    // The summary is shown however the run ends, so that no file's outcome goes unsaid; the work
    // ahead is stopped and gone before.
    const auto finish = [&] {
        ahead.reset();
        dispatch.end_ahead();
        progress.set_batch(0, 0);
        show_drop_summary(ctx, batch.summary());
    };
    try {
        batch.run([&](std::size_t i) {
            if (closing()) throw platform::CancelledError();
            progress.set_batch(static_cast<int>(i), count);
            const DroppedFile& file = plan.files[i];
            if (!ahead) return dispatch.run_in_batch(ctx, file);
            ahead->let_through(i);
            return dispatch.run_in_batch(ctx, file, [&](const platform::Work& work) {
                while (!ahead->wait_done(i, std::chrono::milliseconds(20))) {
                    work.check();
                    ahead_progress.forward(i, work);
                }
                ahead_progress.forward(i, work);
                return ahead->take(i);
            });
        });
    } catch (const platform::CancelledError&) {
        finish();
        throw;
    }
    finish();
}

}  // namespace kessvane::shell
