/*
 * Wipes the current password and each earlier one before dropping the list.
 */
#include "auth/source_password.h"

#include "platform/secure_bytes.h"

namespace kessvane::auth {

void SourcePassword::wipe() {
    platform::wipe(current);
    for (QString& p : earlier) platform::wipe(p);
    earlier.clear();
}

}  // namespace kessvane::auth
