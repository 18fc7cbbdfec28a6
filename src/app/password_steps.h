#pragma once

#include <functional>

#include "app/file_result.h"
#include "app/run_settings.h"
#include "container/container_core.h"
#include "platform/context.h"
#include "platform/work.h"

namespace kessvane::app {

// The steps of a password-mode run over one file. Each takes the file and the run's settings
// and returns what it made or a typed result; none shows a box.

// The part of an encryption that needs nobody, on any thread: the container written beside its
// source, taking its name after `before_publish`. Throws what the core throws.
container::EncryptedContainer seal_file(const FileTask& task, const RunSettings& settings,
                                        const platform::Work& work,
                                        const std::function<void()>& before_publish = {});

// The part of a decryption that needs nobody, on any thread: the plaintext, taking its name
// after `before_publish`. Throws what the core throws.
container::DecryptResult open_file(const FileTask& task, const RunSettings& settings,
                                   const platform::Work& work,
                                   const std::function<void()>& before_publish = {});

// What follows a sealed container, on the run's thread: the read-back and the disposal of the
// source under the run's delete mode (the question of mode "ask" goes through `ctx`).
FileResult encrypted_file(platform::Context& ctx, const FileTask& task, const RunSettings& settings,
                          const container::EncryptedContainer& sealed);

// A decryption's result, typed.
FileResult decrypted_file(const FileTask& task, container::DecryptResult result);

}  // namespace kessvane::app
