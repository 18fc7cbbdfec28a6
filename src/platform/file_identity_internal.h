#pragma once

// The identity of a file this process holds open, for the units that hold one.

#include "platform/file_identity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace kessvane::platform {

#ifdef _WIN32
// What the open `file` is: its identity and attributes; false when the system does not say.
struct HandleFacts {
    FileIdentity identity;
    DWORD attributes = 0;
};
bool facts_of_handle(HANDLE file, HandleFacts& facts);
#else
FileIdentity identity_of_stat(const struct stat& st);
#endif

}  // namespace kessvane::platform
