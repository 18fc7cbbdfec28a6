#include "app/file_result.h"

#include "platform/errors.h"
#include "platform/file_kind.h"

namespace kessvane::app {

FileResult failed_with(Operation operation, const QString& path, std::exception_ptr error) {
    FileResult r{operation, Outcome::Failed};
    r.error = error;
    try {
        std::rethrow_exception(error);
    } catch (const platform::ReplacedSinceWalkError& e) {
        r.outcome = Outcome::Skipped;
        r.reason = Reason::ChangedSinceWalk;
        r.detail = e.message();
    } catch (const platform::XzFormatError& e) {
        r.reason = Reason::NotPasswordMode;
        r.detail = platform::error_text(e);
    } catch (const platform::FileError& e) {
        r.reason = Reason::FileFault;
        r.detail = platform::error_text(e);
    } catch (const std::exception& e) {
        r.reason = Reason::Error;
        r.detail = platform::error_text(e);
        r.fault = container::read_fault_of(e, platform::container_form(path));
    }
    return r;
}

}  // namespace kessvane::app
