/*
 * Freezes a run's inputs in the constructor and postpones their failures: a conversion or config
 * error is kept as an exception_ptr and rethrown by the getters that need the value, on each call.
 */
#include "app/run_settings.h"

#include "platform/secure_bytes.h"
#include "storage/load_conf.h"

namespace kessvane::app {

RunSettings::RunSettings(Mode mode, const QString& password, const std::vector<QString>& earlier,
                         QString memo, platform::ContainerForm form)
    : mode_(mode), password_(password), memo_(std::move(memo)), form_(form) {
    try {
        password_bytes_.emplace(password);
        // Both conversions share one error, so an earlier password that cannot be converted makes
        // password_bytes() throw too.
        earlier_bytes_.emplace(earlier);
    } catch (...) {
        password_error_ = std::current_exception();
    }
    try {
        delete_mode_ = storage::load_config();
    } catch (...) {
        delete_mode_error_ = std::current_exception();
    }
}

RunSettings::~RunSettings() {
    platform::wipe(password_);
}

const QByteArray& RunSettings::password_bytes() const {
    if (password_error_) std::rethrow_exception(password_error_);
    return password_bytes_->bytes;
}

const std::vector<QByteArray>& RunSettings::earlier_bytes() const {
    if (password_error_) std::rethrow_exception(password_error_);
    return earlier_bytes_->bytes;
}

const QString& RunSettings::delete_mode() const {
    if (delete_mode_error_) std::rethrow_exception(delete_mode_error_);
    // The constructor left either a value or an error, so past the check the optional is filled.
    return *delete_mode_;
}

}  // namespace kessvane::app
