#pragma once

#include <QString>

namespace kessvane::storage {

// The two switches of the settings window, kept in settings.db in the application data
// directory. Every call opens its own connection; nothing is cached.

struct MasterPasswordSetting {
    bool require_master_password = true;
};

bool get_rsa_mode_enabled();              // failure: "[WARN] ..." line, off
void set_rsa_mode_enabled(bool enabled);  // failure: "[WARN] ..." line, value unchanged
bool is_master_password_required(bool default_value = true);
MasterPasswordSetting get_master_password_setting(bool default_value = true);
void save_master_password_setting(bool require);  // throws Error on failure

}  // namespace kessvane::storage
