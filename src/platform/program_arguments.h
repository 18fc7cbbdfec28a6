#pragma once

#include <QStringList>

namespace kessvane::platform {

// The arguments the program was started with, without its own path, exactly as given: on
// Windows from the wide command line, since argv holds them in the ANSI code page, which
// loses a Japanese file name handed over by the file association; elsewhere argv decoded as
// file names are. Independent of QCoreApplication, which removes the options it knows.
QStringList program_arguments(int argc, char** argv);

}  // namespace kessvane::platform
