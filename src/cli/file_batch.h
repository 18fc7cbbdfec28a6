#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/folder_walk.h"

namespace kessvane::cli {

// The files one run of a command works through, one after the other, and what became of each.
// A run over folders (--recursive) ends with a summary: how many were processed, what was
// skipped and what failed, with the reasons, so that nothing goes by unnoticed in a long run.
class FileBatch {
public:
    // Which files found in a folder the command takes; the rest are skipped for `reason`.
    struct Wanted {
        bool (*accepts)(const QString& path);
        QString reason;
    };

    // The named files as they are.
    explicit FileBatch(const QStringList& files);
    // The named files and every file below the named folders that `wanted` accepts.
    FileBatch(const QStringList& named, const Wanted& wanted);

    const std::vector<platform::WalkedFile>& files() const { return files_; }
    bool recursive() const { return recursive_; }

    // True, with the reason among the skipped, when a file found in a walk is no longer the
    // file found (a link or another file took its name); the named files of a run without
    // --recursive are taken as they are.
    bool skip_if_changed(const platform::WalkedFile& file);
    void processed() { ++processed_; }
    void failed(const QString& path, const QString& reason);

    // The command's exit status: `status` (the files' statuses, combined_status), and for
    // folders, after the summary on standard output, that combined with 1 when a folder could
    // not be listed.
    int finish(int status) const;

private:
    std::vector<platform::WalkedFile> files_;
    bool recursive_ = false;
    int processed_ = 0;
    int unwanted_ = 0;
    QString unwanted_reason_;
    std::vector<platform::WalkNote> skipped_;
    std::vector<platform::WalkNote> failed_;
    std::size_t unlisted_ = 0;  // folders of the walk that could not be listed (in failed_)
};

// True when every named path is a file or a folder; each one that is not gets an error line.
// Commands over folders check this before asking for any password.
bool all_paths_exist(const QStringList& paths);

}  // namespace kessvane::cli
