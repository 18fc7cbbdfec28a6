/*
 * Prefixes the handler's name to a failure and hands both to the diagnostics report.
 */
#include "ui/handler_guard.h"

#include <QString>

#include "platform/diagnostics.h"

namespace kessvane::ui {

void report_handler_failure(const char* handler, const std::exception& e) {
    platform::report_failure(QStringLiteral("handler ") + QString::fromLatin1(handler), e);
}

}  // namespace kessvane::ui
