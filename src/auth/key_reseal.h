#pragma once

#include <QStringList>
#include <vector>

#include "auth/security_keys.h"
#include "container/reseal.h"

namespace kessvane::auth {

// Seals the containers named by `paths` (folders walked) again with the keys' current secret:
// one unlock with an enrolled key, then each container that an earlier secret opens is sealed
// anew (container/reseal.h). Nothing when the person cancelled the PIN.
std::optional<std::vector<container::ResealedFile>> reseal_with_keys(SecurityKeys& keys,
                                                                     KeyConversation& talk,
                                                                     const QStringList& paths);

}  // namespace kessvane::auth
