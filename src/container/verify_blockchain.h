#pragma once

#include "platform/context.h"

namespace kessvane::container {

// Asks for a container and reports in a box whether its audit chain is intact.
void verify_blockchain(platform::Context& ctx);

}  // namespace kessvane::container
