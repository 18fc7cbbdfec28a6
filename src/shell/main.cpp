#include "platform/process_hardening.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    kessvane::disable_core_dumps();
    return kessvane::run_application(argc, argv);
}
