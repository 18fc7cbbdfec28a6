#pragma once

namespace kessvane {

// The whole start-up sequence of the Kessvane executable; returns the exit status.
int run_application(int argc, char** argv);

}  // namespace kessvane
