#include "shell/drop_run.h"

#include "platform/batch_run.h"
#include "platform/work.h"
#include "shell/drop_summary.h"
#include "shell/work_progress_window.h"

namespace kessvane::shell {

void run_drop_batch(platform::Context& ctx, CommandDispatch& dispatch, const DropPlan& plan,
                    WorkProgressPanel& progress, const std::function<bool()>& closing) {
    std::vector<platform::WalkedFile> found;
    QStringList shown;
    for (const DroppedFile& file : plan.files) {
        found.push_back(file.found);
        shown << file.path;
    }
    platform::BatchRun batch(std::move(found), true, shown);
    for (const platform::WalkNote& note : plan.refused) {
        batch.summary().add(note.path, platform::FileOutcome::failed(note.reason));
    }
    const int count = static_cast<int>(plan.files.size());
    dispatch.begin_batch(count);
    // The summary is shown however the run ends, so that no file's outcome goes unsaid.
    const auto finish = [&] {
        progress.set_batch(0, 0);
        show_drop_summary(ctx, batch.summary());
    };
    try {
        batch.run([&](std::size_t i) {
            if (closing()) throw platform::CancelledError();
            progress.set_batch(static_cast<int>(i), count);
            return dispatch.run_in_batch(ctx, plan.files[i]);
        });
    } catch (const platform::CancelledError&) {
        finish();
        throw;
    }
    finish();
}

}  // namespace kessvane::shell
