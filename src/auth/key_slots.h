#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/secure_bytes.h"

namespace kessvane::auth {

// One enrolled security key: how to ask it for its hmac-secret, and the user's secret sealed
// (AES-256-GCM) under a key derived from that hmac-secret. Every field is bound into the seal, so
// a slot edited in any field no longer opens. Its last use is kept apart (load_last_uses).
struct KeySlot {
    QString name;        // the person's name for the key
    QDateTime enrolled;  // UTC
    QString rp_id;        // the relying party the credential belongs to
    QByteArray credential_id;
    QByteArray salt;     // 32 bytes: the hmac-secret salt, and the key derivation's
    bool pin = false;    // enrolled with the key's PIN: its secret needs the PIN again
    QByteArray nonce;    // GCM nonce of `wrapped`
    QByteArray wrapped;  // the secret and its tag
};

// The slots of one user's secret, as stored in the data folder (owner-only, written whole, and
// only by update_key_slots: under the lock, from a fresh read).
//
// Removing a key makes a new secret for the keys that stay: the secrets before it are kept,
// sealed under the newest one (`earlier`), so that the containers made with them still open
// with the keys that stay, and the removed key opens nothing that the new secret seals.
struct KeySlotFile {
    // 2 added the earlier secrets and took the last use out; a file of version 1 still loads
    // and is written as version 2 at its next change.
    static constexpr int VERSION = 2;
    QString user;               // the login name the slots belong to
    QByteArray set_id;          // 16 random bytes naming this secret; in every slot's seal
    QByteArray code_check;      // tells a recovery code of this secret from any other
    std::vector<KeySlot> keys;  // one per enrolled key
    // The secrets replaced by removals, newest first: their set IDs, and the secrets themselves
    // sealed together (AES-256-GCM) under a key derived from the current secret.
    std::vector<QByteArray> earlier_sets;
    QByteArray earlier_nonce;
    QByteArray earlier_wrapped;
};

// A slot file that cannot be used: unreadable, of an unknown version, or another user's.
class KeySlotFileError : public platform::Error {
public:
    using Error::Error;
};

inline constexpr char KEY_SLOTS_FILE_NAME[] = "security_keys.json";
// The relying-party ID of the credentials this program makes.
inline constexpr char KEY_RP_ID[] = "kessvane:files";

// The slot file in the application's data folder.
QString key_slots_path();

// The slots at `path`: none when the file does not exist. A file that is no slot file, has
// another version, or names another user than `user` is refused with KeySlotFileError.
KeySlotFile load_key_slots(const QString& path, const QString& user);
// Writes `file` to `path` in one step, readable by its owner alone.
void save_key_slots(const QString& path, const KeySlotFile& file);

// Changes the slots at `path`: under an exclusive lock (a file beside it), reads the file as it
// is now, lets `change` edit it and writes it back when `change` returns true. Two programs that
// change the slots at once take turns, and neither undoes the other. Nothing is held while a key
// waits for its touch: `change` only edits.
void update_key_slots(const QString& path, const QString& user,
                      const std::function<bool(KeySlotFile&)>& change);

// When each key was last used, by credential ID: kept in a small file of its own beside the slots
// (`path` is the slot file's), so that recording a use never rewrites the slots. Only shown in
// lists; a missing or unreadable file is no last use at all.
std::map<QByteArray, QDateTime> load_last_uses(const QString& path);
// Records now as the last use of `credential_id`; a failure is not reported (a read-only data
// folder still unlocks).
void record_last_use(const QString& path, const QByteArray& credential_id);

// A new slot set for `user`'s `secret` (no slots yet).
KeySlotFile new_key_slot_file(const QString& user, const platform::SecureBytes& secret);
// Whether `secret` is the one the slots of `file` hold (checked against code_check).
bool is_slot_file_secret(const KeySlotFile& file, const platform::SecureBytes& secret);

// The secrets replaced by removals (newest first), opened with `secret`, the current one.
// Throws KeySlotFileError when they do not open (the file was edited).
std::vector<platform::SecureBytes> earlier_secrets(const KeySlotFile& file,
                                                   const platform::SecureBytes& secret);
// A file for `new_secret` that replaces `file` (whose secret is `old_secret`): a new set, no
// slots yet, and every earlier secret, `old_secret` first, sealed under `new_secret`.
KeySlotFile rotated_key_slot_file(const KeySlotFile& file, const platform::SecureBytes& old_secret,
                                  const platform::SecureBytes& new_secret);

// Seals `secret` into `slot` (all fields but nonce and wrapped already set) with `hmac_output`,
// the key's hmac-secret for slot.salt.
void wrap_slot_secret(const KeySlotFile& file, KeySlot& slot,
                      const platform::SecureBytes& hmac_output,
                      const platform::SecureBytes& secret);
// The secret in `slot`; nothing when the seal does not open (another key, or the slot or the
// file edited).
std::optional<platform::SecureBytes> unwrap_slot_secret(const KeySlotFile& file,
                                                        const KeySlot& slot,
                                                        const platform::SecureBytes& hmac_output);

}  // namespace kessvane::auth
