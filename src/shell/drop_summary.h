#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/folder_walk.h"
#include "platform/held_prompts.h"

namespace kessvane::shell {

// How each file of a drop went, for the one box that ends a run over several files. A file
// succeeded when its command ended in a completion box and showed no error; its line repeats
// that box, and a failed file's line gives the error (or warning) its command showed instead.
class DropSummary {
public:
    void refused(const platform::WalkNote& note);
    // The boxes the command for `path` showed, held back while the run went on.
    void add(const QString& path, const std::vector<platform::HeldBox>& boxes);
    void failed(const QString& path, const QString& reason);
    // The files a stopped run did not reach.
    void not_reached(const QStringList& paths);

    // True when files were done and none failed; an empty drop did nothing to succeed at.
    bool all_succeeded() const { return failed_.isEmpty() && !succeeded_.isEmpty(); }
    QString text() const;

private:
    QStringList succeeded_;
    QStringList failed_;
};

}  // namespace kessvane::shell
