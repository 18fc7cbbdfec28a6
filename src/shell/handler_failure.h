#pragma once

#include <exception>
#include <utility>

namespace kessvane {

// Writes a failure that escaped a window handler to the error stream as a short multi-line
// description. Windows without the busy wrapper stay open and unchanged after such a failure.
void report_handler_failure(const char* handler, const std::exception& e);

// Runs a handler body; whatever escapes it is reported and stops there, since an exception
// must never unwind through Qt's event loop.
template <typename Body>
void run_handler(const char* handler, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        report_handler_failure(handler, e);
    }
}

}  // namespace kessvane
