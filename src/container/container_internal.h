#pragma once

#include <QString>
#include <functional>

namespace kessvane::container {

// Runs after an encryption's container is committed and before it is read back for the
// disposal check; tests damage the container there. Empty by default.
using AfterCommitHook = std::function<void(const QString& container)>;
void set_after_commit_hook(AfterCommitHook hook);

}  // namespace kessvane::container
