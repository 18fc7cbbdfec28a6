#pragma once

#include <QString>
#include <vector>

namespace kessvane::auth {

// The password a source delivers: the one new files are sealed with, and the ones that still
// open files sealed before it changed (a security key removed), newest first. Decryption tries
// them in turn; nothing else ever uses `earlier`.
struct SourcePassword {
    QString current;
    std::vector<QString> earlier;

    // Wipes every password it holds.
    void wipe();
};

}  // namespace kessvane::auth
