#include "platform/process_hardening.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace kessvane::platform {

void disable_core_dumps() {
#ifndef _WIN32
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#endif
#ifdef __linux__
    // A core handler behind a pipe need not honour the size limit; this flag it must, and it
    // also keeps other processes of the same user from attaching to read our memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace kessvane::platform
