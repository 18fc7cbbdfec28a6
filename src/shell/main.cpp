/*
 * Disables core dumps before the application starts, then returns its exit status.
 */
#include "platform/process_hardening.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    kessvane::platform::disable_core_dumps();
    return kessvane::shell::run_application(argc, argv);
}
