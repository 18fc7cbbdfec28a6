#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "app/batch_run.h"
#include "app/file_result.h"
#include "app/run_settings.h"
#include "platform/context.h"

namespace kessvane::app {

struct AheadDone;

// One run over several files, the same for the window's drop and the command line: the files
// in order, each one's typed result, and the summary (the BatchRun it is given). The password
// steps are its own; the other operations (the window's RSA and signature steps) are the
// caller's `other` step.
//
// With several files and several cores, the part of each password-mode file that needs nobody
// (the encryption or decryption itself) runs ahead on worker threads, its output taking its name
// only once the run has come to its file, while the rest (questions, read-back, disposal) goes
// file by file on the caller's thread, in order, as a run alone would. The bar of `ctx.runner`
// follows the file the run waits for.
//
// One rule for a file that changed while it waited: a file found in a folder is checked against
// the walk just before its work begins (passed over when it changed); and one whose work was done
// ahead must still be the file it was when that work began, when its turn comes: otherwise
// nothing of that work is published, and the run works on the file alone, as it finds it then.
class FileRun {
public:
    using Step = std::function<FileResult(std::size_t index)>;

    // `tasks` are the batch's files in order, one for each. `settings` (its keys prepared)
    // outlive the run.
    FileRun(platform::Context& ctx, BatchRun& batch, std::vector<FileTask> tasks,
            const RunSettings& settings, Step other = {});
    ~FileRun();
    FileRun(const FileRun&) = delete;
    FileRun& operator=(const FileRun&) = delete;

    const std::vector<FileTask>& tasks() const { return tasks_; }

    // What became of file `index`, taken in order from 0: the work done ahead for it, or done
    // here. `before_disposal` runs just before a sealed container's source is disposed of.
    // CancelledError (a stop asked through ctx.runner's work) goes on to the caller.
    FileResult result(std::size_t index, const std::function<void()>& before_disposal = {});

    // Works through the batch: `step(index)` gives each file's line of the summary (the caller's
    // wording of result(index)); `stop`, asked after each file, ends the run early
    // (BatchRun::run). The work ahead has stopped when this returns or throws.
    void run(const std::function<FileOutcome(std::size_t index)>& step,
             const std::function<bool()>& stop = {});

    // How many files are worked on at once: one per core, at most three. Each holds about
    // 12 MiB of buffers for a large file, so that the whole process stays under 64 MiB; the
    // disk is shared anyway.
    static int workers();

private:
    struct Ahead;
    bool works_ahead(const FileTask& task) const;
    FileResult alone(std::size_t index, const std::function<void()>& before_disposal);
    FileResult finished(const FileTask& task, AheadDone& done,
                        const std::function<void()>& before_disposal);

    platform::Context& ctx_;
    BatchRun& batch_;
    std::vector<FileTask> tasks_;
    const RunSettings& settings_;
    Step other_;
    // Whether the run itself checks a file against the walk before its step (the batch handed
    // that check over when work runs ahead).
    bool recheck_ = false;
    std::unique_ptr<Ahead> ahead_;
};

}  // namespace kessvane::app
