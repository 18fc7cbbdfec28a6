/*
 * Prints the handler's name and the exception's message to standard error, flushed at once.
 */
#include "shell/handler_failure.h"

#include <iostream>

namespace kessvane {

void report_handler_failure(const char* handler, const std::exception& e) {
    std::cerr << "Exception in handler " << handler << ":\n  " << e.what() << std::endl;
}

}  // namespace kessvane
