#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/folder_walk.h"

namespace kessvane::app {

// How one file of a run over several went.
struct FileOutcome {
    enum class Kind { Done, Failed, Skipped };
    Kind kind = Kind::Done;
    // Done: what was done, as the completion box says it (may be empty); otherwise why not.
    QString text;

    static FileOutcome done(const QString& what = {}) { return {Kind::Done, what}; }
    static FileOutcome failed(const QString& reason) { return {Kind::Failed, reason}; }
    static FileOutcome skipped(const QString& reason) { return {Kind::Skipped, reason}; }
};

// One file's line of a summary.
struct OutcomeLine {
    QString path;
    FileOutcome outcome;
};

// What became of every file of a run, in the order the run came to them: the outcome of each
// file worked on or passed over, the files a run that was stopped did not reach, and the files
// a command does not take, counted with the one reason.
class BatchSummary {
public:
    void add(const QString& path, const FileOutcome& outcome);
    void not_reached(const QString& path) { not_reached_ << path; }
    void unwanted(int count, const QString& reason);

    const std::vector<OutcomeLine>& lines() const { return lines_; }
    // Every line of one kind, in order.
    std::vector<OutcomeLine> of_kind(FileOutcome::Kind kind) const;
    const QStringList& not_reached() const { return not_reached_; }
    int count(FileOutcome::Kind kind) const;
    int unwanted_count() const { return unwanted_; }
    const QString& unwanted_reason() const { return unwanted_reason_; }
    // True when files were done and nothing else happened to any: an empty run did nothing to
    // succeed at.
    bool all_done() const;
    // True when no file was worked on, passed over or left.
    bool empty() const;

private:
    std::vector<OutcomeLine> lines_;
    QStringList not_reached_;
    int unwanted_ = 0;
    QString unwanted_reason_;
};

// The files one run works through, one after the other, and its summary. A file found in a
// folder is checked right before its turn: one that is no longer the file found (a link or
// another file took its name) is skipped, not worked on where its name now leads.
class BatchRun {
public:
    // The named files as they are: not checked again before their turn.
    static BatchRun named(const QStringList& files);
    // The files of a walk. With `accepts`, a file it refuses is counted among the files the
    // command does not take, for `unwanted_reason`; the paths the walk passed over are skipped
    // and the paths it could not enter are failures, with their reasons.
    static BatchRun walked(platform::FolderWalk walk, bool (*accepts)(const QString&) = nullptr,
                           const QString& unwanted_reason = {});
    // Files the caller found and sorted itself, each checked before its turn like a walk's;
    // `shown`, when given, is the name each goes by in the summary (one for each file).
    explicit BatchRun(std::vector<platform::WalkedFile> files, bool recheck = true, QStringList shown = {});

    const std::vector<platform::WalkedFile>& files() const { return files_; }
    // For a step that checks its file itself, at the moment it starts on it (work done ahead of
    // the run): true when the files are to be checked, which the run then no longer does.
    bool hand_over_recheck() { return std::exchange(recheck_, false); }
    BatchSummary& summary() { return summary_; }
    const BatchSummary& summary() const { return summary_; }
    // Folders of the walk that could not be listed (among the failures): they may hold files
    // the user meant.
    std::size_t unlisted() const { return unlisted_; }

    // Works through the files in order: `step` does the work on the file of that index and
    // says how it went. `stop`, asked after each file, ends the run early; so does a
    // CancelledError out of `step`, which goes on to the caller. Either way the files not come
    // to (for the CancelledError, that file too) are in the summary as not reached.
    void run(const std::function<FileOutcome(std::size_t index)>& step,
             const std::function<bool()>& stop = {});

private:
    void left_from(std::size_t index);
    QString shown(std::size_t index) const;

    std::vector<platform::WalkedFile> files_;
    bool recheck_ = true;
    QStringList shown_;
    std::size_t unlisted_ = 0;
    BatchSummary summary_;
};

}  // namespace kessvane::app
