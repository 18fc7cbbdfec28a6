#pragma once

#include "platform/context.h"

namespace kessvane {

// Detached signatures (<file>.sig): ask for a file, sign or verify it, report in boxes.
void sign_current_file(Context& ctx);
void verify_current_file_signature(Context& ctx);

}  // namespace kessvane
