#pragma once

#include <QString>
#include <optional>

#include "keys/rsa_core.h"
#include "platform/context.h"
#include "platform/prompts.h"

namespace kessvane::keys {

// RSA mode, decrypting: the dialogs and boxes around opening a .rqel file with the own
// private key (rqel_file.h).

// The output path, or nothing when the user cancelled or the failure was already reported in
// a box; reading the input and writing the output throw Error. A file given is the one the
// user already chose: its file dialog is skipped. An existing output is replaced only when the
// user says so (the question defaults to no).
std::optional<QString> decrypt_file_with_dialog(platform::Context& ctx,
                                                const std::optional<QString>& file_path = {});

// Opens a container with the own private key (decrypt_for_owner), the key loaded with the
// master password, and reports as report_rqel_decrypted; a key that cannot be loaded and a
// failure to read or write get report_rqel_failure. Nothing back after a box; a path that is
// no regular file throws FileError; CancelledError propagates.
std::optional<QString> decrypt_rsa_file(platform::Context& ctx, const QString& container,
                                        const QString& output, const QString& user,
                                        const QString& memo);

// The output, after the information line naming the ciphertext's digest, user and memo; or
// nothing after the box of a failed outcome.
// The lines a decryption leaves on the standard streams, boxes or not: on success the
// information line naming the ciphertext's digest, user and memo; for a key that did not
// unwrap, the failure line with OpenSSL's reason.
void note_rqel_decrypted(const RqelDecryptResult& result, const QString& user, const QString& memo);
std::optional<QString> report_rqel_decrypted(platform::Context& ctx,
                                             const RqelDecryptResult& result, const QString& user,
                                             const QString& memo);
// The box of a decryption that failed for `reason`.
void report_rqel_failure(platform::Context& ctx, const QString& reason);
// The texts of those boxes: the file key that does not unwrap, any other failure.
platform::BoxText rqel_mismatch_box();
platform::BoxText rqel_failure_box(const QString& reason);

// True when the plaintext may be written to `output`: nothing is there, or the user said to
// replace it (the question defaults to no).
bool may_write_output(platform::Context& ctx, const QString& output);

// Whether something is at `output` already (a dangling symbolic link counts).
bool output_exists(const QString& output);

}  // namespace kessvane::keys
