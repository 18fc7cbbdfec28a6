#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/secure_bytes.h"

namespace kessvane::auth {

// One enrolled security key: how to ask it for its hmac-secret, and the user's secret sealed
// (AES-256-GCM) under a key derived from that hmac-secret. Everything but `last_used` is bound
// into the seal, so a slot edited in any other field no longer opens.
struct KeySlot {
    QString name;         // the person's name for the key
    QDateTime enrolled;   // UTC
    QDateTime last_used;  // UTC; invalid until first used
    QString rp_id;        // the relying party the credential belongs to
    QByteArray credential_id;
    QByteArray salt;     // 32 bytes: the hmac-secret salt, and the key derivation's
    bool pin = false;    // enrolled with the key's PIN: its secret needs the PIN again
    QByteArray nonce;    // GCM nonce of `wrapped`
    QByteArray wrapped;  // the secret and its tag
};

// The slots of one user's secret, as stored in the data folder (owner-only, written whole).
struct KeySlotFile {
    static constexpr int VERSION = 1;
    QString user;               // the login name the slots belong to
    QByteArray set_id;          // 16 random bytes naming this secret; in every slot's seal
    QByteArray code_check;      // tells a recovery code of this secret from any other
    std::vector<KeySlot> keys;  // one per enrolled key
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

// A new slot set for `user`'s `secret` (no slots yet).
KeySlotFile new_key_slot_file(const QString& user, const platform::SecureBytes& secret);
// Whether `secret` is the one the slots of `file` hold (checked against code_check).
bool is_slot_file_secret(const KeySlotFile& file, const platform::SecureBytes& secret);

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
