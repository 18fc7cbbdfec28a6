/*
 * Collects the start arguments from the system's wide command line on Windows and from argv
 * elsewhere, skipping entry 0.
 */
#include "platform/program_arguments.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#else
#include <QFile>
#endif

namespace kessvane::platform {

QStringList program_arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    QStringList arguments;
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) arguments << QString::fromWCharArray(wide[i]);
    // The pointers and their strings share one block, so this single call frees both, after the
    // copies.
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
#endif
    return arguments;
}

}  // namespace kessvane::platform
