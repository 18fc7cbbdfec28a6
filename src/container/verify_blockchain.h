#pragma once

#include "platform/context.h"

namespace kessvane {

// Asks for a container and reports in a box whether its audit chain is intact.
void verify_blockchain(Context& ctx);

}  // namespace kessvane
