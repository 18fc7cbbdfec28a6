#pragma once

#include <QString>
#include <optional>

#include "container/container_core.h"
#include "platform/context.h"
#include "platform/prompts.h"
#include "storage/file_disposal.h"

namespace kessvane::container {

// What a password-mode decryption tells its caller: Retry when the container's format
// was invalid or authentication failed (the user may correct the password), Done otherwise.
enum class DecryptStatus { Retry, Done };

// How an encryption ended for its caller: Done; NotVerified when the container read back
// from disk did not pass its check, or SourceChanged when the source changed after it was
// encrypted: either way the source was kept and an error box said why.
enum class EncryptStatus { Done, NotVerified, SourceChanged };

// Asks for a file (unless `source` names the one already chosen), seals it into "<file>.vqel"
// (or ".vqelwav" for the WAV form), carries over the audit chain, disposes of the source as
// config.ini says (dispose_of_source_and_report), and shows the completion box. `keys` sign
// the block appended (no signer: it is sealed by the password alone) and check the history
// taken over.
// Failures that are not answered by a box propagate as kessvane::Error.
EncryptStatus encrypt(platform::Context& ctx, const QString& password, const QString& memo,
                      platform::ContainerForm form,
                      const std::optional<QString>& source = std::nullopt,
                      const ChainKeys& keys = {});

// Opens a container (asking for it when `path` is empty), writes the plaintext next to it
// and extends the chain (the seals checked and the block signed through `keys`, as encrypt's). A
// .vqel that is no xz stream propagates as XzFormatError.
// `earlier`: passwords tried after `password` while the container does not authenticate (a
// source's passwords from before it changed).
DecryptStatus decrypt(platform::Context& ctx, const std::optional<QString>& path,
                      const QString& password, const QString& memo, const ChainKeys& keys = {},
                      const std::vector<QString>& earlier = {});

// The warning shown before an encryption whose memo holds the password.
void warn_if_memo_holds_password(platform::Context& ctx, const QString& memo,
                                 const QString& password);
// That warning's box, when the memo holds the password.
std::optional<platform::BoxText> memo_holds_password_box(const QString& memo,
                                                         const QString& password);

// Tells the context's runner the pieces of work an encryption of `source` runs, with the
// read-back and the overwrite that its disposal will add under the current settings.
void expect_encryption(platform::Context& ctx, const QString& source);

// What a stop during the read-back of `container` leaves: the container written but not
// verified, and the source kept.
QString read_back_cancelled_text(const QString& container);

// What became of an encryption once its container was committed, told by value.
struct Encrypted {
    QString container;  // the container written
    EncryptStatus status = EncryptStatus::Done;
    QString not_verified;              // NotVerified: why the read-back did not pass
    storage::SourceDisposal disposal;  // what became of the source (Done, SourceChanged)
    QString history_not_taken;         // EncryptedContainer::history_not_taken
};

// What follows a committed encryption: when config.ini says the source goes, the container is
// first read back from disk and authenticated with the key that sealed it; only one that
// passes lets the source be disposed of (the question of mode "ask" is asked). Shows no box.
Encrypted dispose_of_source(platform::Context& ctx, const QString& source,
                            const EncryptedContainer& container);
// The same under `delete_mode`, config.ini's mode as a run over several files read it once.
Encrypted dispose_of_source(platform::Context& ctx, const QString& source,
                            const EncryptedContainer& container, const QString& delete_mode);

// What an encryption tells the user: why the source was kept, or the disposal's news and the
// completion. A failed removal has none: its error is what the user is told.
platform::Report encrypted_report(const QString& source, const Encrypted& encrypted);

// Said when an encryption did not carry over the history of the container at its name.
QString history_not_taken_text(const Encrypted& encrypted);

// The boxes of encrypted_report; a failed removal propagates as Error.
EncryptStatus report_encrypted(platform::Context& ctx, const QString& source,
                               const Encrypted& encrypted);

// dispose_of_source, then report_encrypted.
EncryptStatus dispose_of_source_and_report(platform::Context& ctx, const QString& source,
                                           const EncryptedContainer& container);

// The boxes for a decryption's outcome: for a plaintext written, the completion box, then a
// warning when the chain was left as it was. A failed write-back propagates as Error (the
// plaintext is complete), as a failed write of the container always has.
DecryptStatus report_decrypted(platform::Context& ctx, const QString& container,
                               const DecryptResult& result);

// The boxes of a decryption that wrote its plaintext to `output`: the completion box, and the
// warning of what became of the chain when that was not the ordinary course.
platform::BoxText decrypted_box(const QString& output);
std::optional<platform::BoxText> chain_note_box(const DecryptResult& result);

// What a decryption did not do to the chain, and why; empty when it did what it always does.
QString chain_update_text(const DecryptResult& result);

// Why a chain was not taken as the record of the ciphertext beside it.
QString foreign_chain_text();

// The file dialogs' filter for password containers, both forms.
QString container_file_filter();

// The text of the error box for a decryption that did not succeed; empty for Decrypted.
QString decrypt_failure_text(const QString& container, const DecryptResult& result);

}  // namespace kessvane::container
