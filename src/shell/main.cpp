#include "shell/startup.h"

int main(int argc, char** argv) { return kessvane::run_application(argc, argv); }
