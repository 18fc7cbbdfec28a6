#pragma once

namespace kessvane::platform {

// Keeps the process's memory out of core dumps: a crash must not write the master password,
// a file password or a private key to the disk. The first step of each program's main.
void disable_core_dumps();

}  // namespace kessvane::platform
