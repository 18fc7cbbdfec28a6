/*
 * Lists the containers first, unlocks once, then reseals them one by one as work on the
 * conversation's runner; an empty list still asks for the unlock.
 */
#include "auth/key_reseal.h"

#include "container/container_format.h"
#include "platform/work.h"

namespace kessvane::auth {

std::optional<std::vector<container::ResealedFile>> reseal_with_keys(SecurityKeys& keys,
                                                                     KeyConversation& talk,
                                                                     const QStringList& paths) {
    const QStringList found = container::containers_to_reseal(paths);
    std::optional<SourcePassword> password = keys.unlock(talk);
    if (!password) return std::nullopt;
    const container::PasswordBytes current(password->current);
    const container::PasswordsBytes earlier(password->earlier);
    // Wipe after both copies are made: current and earlier are built from these strings and serve
    // every file below.
    password->wipe();
    std::vector<container::ResealedFile> done;
    platform::run_work(talk.ctx.runner, [&](const platform::Work& work) {
        for (const QString& path : found)
            done.push_back(container::reseal_container(path, current.bytes, earlier.bytes, work));
    });
    return done;
}

}  // namespace kessvane::auth
