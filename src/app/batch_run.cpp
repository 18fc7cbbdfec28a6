#include "app/batch_run.h"

#include <algorithm>

#include "platform/work.h"

namespace kessvane::app {

void BatchSummary::add(const QString& path, const FileOutcome& outcome) {
    lines_.push_back({path, outcome});
}

void BatchSummary::unwanted(int count, const QString& reason) {
    unwanted_ += count;
    unwanted_reason_ = reason;
}

std::vector<OutcomeLine> BatchSummary::of_kind(FileOutcome::Kind kind) const {
    std::vector<OutcomeLine> out;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(out),
                 [kind](const OutcomeLine& l) { return l.outcome.kind == kind; });
    return out;
}

int BatchSummary::count(FileOutcome::Kind kind) const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [kind](const auto& l) {
        return l.outcome.kind == kind;
    }));
}

bool BatchSummary::all_done() const {
    const int done = count(FileOutcome::Kind::Done);
    return done > 0 && done == static_cast<int>(lines_.size()) && not_reached_.isEmpty() &&
           unwanted_ == 0;
}

bool BatchSummary::empty() const {
    return lines_.empty() && not_reached_.isEmpty() && unwanted_ == 0;
}

BatchRun BatchRun::named(const QStringList& files) {
    std::vector<platform::WalkedFile> taken;
    for (const QString& file : files) taken.push_back({file, {}, platform::Links::Follow});
    return BatchRun(std::move(taken), false);
}

BatchRun BatchRun::walked(platform::FolderWalk walk, bool (*accepts)(const QString&),
                          const QString& unwanted_reason) {
    std::vector<platform::WalkedFile> taken;
    int unwanted = 0;
    for (platform::WalkedFile& file : walk.files) {
        if (!accepts || accepts(file.path)) {
            taken.push_back(std::move(file));
        } else {
            ++unwanted;
        }
    }
    BatchRun run(std::move(taken));
    if (unwanted > 0) run.summary_.unwanted(unwanted, unwanted_reason);
    for (const platform::WalkNote& n : walk.skipped) run.summary_.add(n.path, FileOutcome::skipped(n.reason));
    for (const platform::WalkNote& n : walk.unreadable) {
        run.summary_.add(n.path, FileOutcome::failed(n.reason));
    }
    run.unlisted_ = walk.unreadable.size();
    return run;
}

BatchRun::BatchRun(std::vector<platform::WalkedFile> files, bool recheck, QStringList shown)
    : files_(std::move(files)), recheck_(recheck), shown_(std::move(shown)) {}

QString BatchRun::shown(std::size_t index) const {
    const auto i = static_cast<qsizetype>(index);
    return i < shown_.size() ? shown_[i] : files_[index].path;
}

void BatchRun::left_from(std::size_t index) {
    for (std::size_t i = index; i < files_.size(); ++i) summary_.not_reached(shown(i));
}

void BatchRun::run(const std::function<FileOutcome(std::size_t)>& step,
                   const std::function<bool()>& stop) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const platform::WalkedFile& file = files_[i];
        if (recheck_) {
            if (const std::optional<QString> why = platform::changed_since_walk(file)) {
                summary_.add(shown(i), FileOutcome::skipped(*why));
                if (stop && stop()) {
                    left_from(i + 1);
                    return;
                }
                continue;
            }
        }
        FileOutcome outcome;
        try {
            outcome = step(i);
        } catch (const platform::CancelledError&) {
            left_from(i);
            throw;
        }
        summary_.add(shown(i), outcome);
        if (stop && stop()) {
            left_from(i + 1);
            return;
        }
    }
}

}  // namespace kessvane::app
