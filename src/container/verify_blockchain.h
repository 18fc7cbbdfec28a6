#pragma once

#include "container/chain_history.h"
#include "container/chain_sealer.h"
#include "platform/context.h"

namespace kessvane::container {

// Asks for a container and reports in a box whether its audit chain is intact (and in a warning
// box when it records another ciphertext); then checks its seals (signatures through `sealer`)
// and this machine's record of it, and hands what it found to `show_history`, when given.
void verify_blockchain(platform::Context& ctx, const ChainSealer* sealer = nullptr,
                       const ShowHistory& show_history = {});

}  // namespace kessvane::container
