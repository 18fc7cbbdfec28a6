#pragma once

#include "container/chain_history.h"
#include "container/chain_sealer.h"
#include "platform/context.h"

namespace kessvane::container {

// Asks for a container and audits its chain (chain_audit.h: links, seals with signatures
// through `verifier`, this machine's record); its first box is the whole verdict, and what it
// found goes to `show_history`, when given.
void verify_blockchain(platform::Context& ctx, const ChainVerifier* verifier = nullptr,
                       const ShowHistory& show_history = {});

}  // namespace kessvane::container
