#pragma once

#include <exception>
#include <utility>

#include "platform/work.h"

namespace kessvane::ui {

// Writes a failure that escaped a window handler to the error stream (platform/diagnostics.h).
void report_handler_failure(const char* handler, const std::exception& e);

// Runs a handler body of a window without the busy wrapper; whatever escapes it is reported
// and stops there, since an exception must never unwind through Qt's event loop. The window
// stays open and unchanged. A stop the user asked for ends the handler quietly.
template <typename Body>
void run_handler(const char* handler, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const platform::CancelledError&) {
    } catch (const std::exception& e) {
        report_handler_failure(handler, e);
    }
}

}  // namespace kessvane::ui
