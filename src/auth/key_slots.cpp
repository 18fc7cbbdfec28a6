/*
 * Keeps one user's secret in a JSON file, sealed once for each enrolled security key. A key's hmac
 * output becomes a wrapping key that opens its slot; the secret found there is matched against
 * code_check and in turn derives the key to the earlier secrets. Loading and saving only convert
 * the text form and open no seal. The seals bind the user, the set ID and the slot's fields, so
 * these must be final before sealing. Changes to the slots and records of a last use take turns on
 * the same lock file.
 */
#include "auth/key_slots.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int SET_ID_SIZE = 16;
// The version a slot's seal names: the seal has not changed since the first file format.
constexpr int SLOT_SEAL_VERSION = 1;
constexpr int SALT_SIZE = 32;

QByteArray b64(const QByteArray& bytes) {
    return bytes.toBase64();
}

// The slot's seal covers this text, so a time must give the same text after a save and a load:
// hence UTC and milliseconds. An invalid time gives an empty string, which load_key_slots refuses.
QString iso(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The fields a slot's seal covers, each with its length in front so that no two slots give
// the same bytes.
QByteArray sealed_fields(const KeySlotFile& file, const KeySlot& slot) {
    QByteArray out("kessvane key slot v1");
    // The lengths count UTF-8 bytes, not characters. The fields "ab" and "c" give 2:ab1:c, while
    // "a" and "bc" give 1:a2:bc; without the lengths both would be abc.
    const auto add = [&out](const QByteArray& field) {
        out += QByteArray::number(field.size());
        out += ':';
        out += field;
    };
    add(QByteArray::number(SLOT_SEAL_VERSION));
    add(file.user.toUtf8());
    add(file.set_id);
    add(slot.name.toUtf8());
    add(iso(slot.enrolled).toUtf8());
    add(slot.rp_id.toUtf8());
    add(slot.credential_id);
    add(slot.salt);
    add(slot.pin ? "pin" : "touch");
    return out;
}

// The salt serves twice: the key computes its hmac output from it, and HKDF takes it again here.
// The label keeps this key apart from the one earlier_key derives.
platform::SecureBytes wrapping_key(const KeySlot& slot, const platform::SecureBytes& hmac_output) {
    return platform::hkdf_sha256(hmac_output, slot.salt, "kessvane key slot wrapping key",
                                 platform::AES256_KEY_SIZE);
}

// An HMAC keyed with the secret over the set ID: it can be stored in the clear to recognise the
// secret, and it changes whenever the set ID does.
QByteArray code_check_of(const QByteArray& set_id, const platform::SecureBytes& secret) {
    return platform::hmac_sha256(secret.data(), secret.size(), "kessvane recovery check " + set_id);
}

// The key that seals the earlier secrets: derived from the current one, so that only who holds
// the current secret (a key that stays, or its recovery code) reaches them.
platform::SecureBytes earlier_key(const KeySlotFile& file, const platform::SecureBytes& secret) {
    return platform::hkdf_sha256(secret, file.set_id, "kessvane earlier secrets",
                                 platform::AES256_KEY_SIZE);
}

// The set IDs go in by their order, so dropping, adding or swapping one in the file makes the
// earlier secrets fail to open.
QByteArray earlier_fields(const KeySlotFile& file) {
    QByteArray out("kessvane earlier secrets v1");
    const auto add = [&out](const QByteArray& field) {
        out += QByteArray::number(field.size());
        out += ':';
        out += field;
    };
    add(file.user.toUtf8());
    add(file.set_id);
    for (const QByteArray& set : file.earlier_sets) add(set);
    return out;
}

// The message is never empty, which is how load_key_slots tells this refusal from the bare errors
// of binary and text.
[[noreturn]] void refuse(const QString& path, const QString& why) {
    throw KeySlotFileError(u"セキュリティキーの登録ファイルを使えません: %1\n%2"_s.arg(
        QDir::toNativeSeparators(path), why));
}

// Reads a required Base64 field. A missing, empty or malformed value throws with an empty message,
// since the path is not known here; load_key_slots adds it. With size -1 any length but zero
// passes.
QByteArray binary(const QJsonObject& o, const char* key, int size = -1) {
    const QJsonValue v = o.value(QLatin1String(key));
    const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!v.isString() || !decoded || decoded.decoded.isEmpty() ||
        (size >= 0 && decoded.decoded.size() != size))
        throw KeySlotFileError(QString());
    return decoded.decoded;
}

// Unlike binary, this lets an empty string through; only a missing or non-string value throws.
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) throw KeySlotFileError(QString());
    return v.toString();
}

}  // namespace

QString key_slots_path() {
    return QDir(platform::app_data_dir()).filePath(QLatin1String(KEY_SLOTS_FILE_NAME));
}

KeySlotFile load_key_slots(const QString& path, const QString& user) {
    KeySlotFile file;
    file.user = user;
    if (!QFileInfo::exists(path)) return file;
    const QByteArray raw = platform::read_file(path);
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject())
        refuse(path, u"ファイルが壊れています。"_s);
    const QJsonObject root = doc.object();
    // A missing or non-numeric version becomes -1 and is refused like an unknown one.
    const int version = root.value("version"_L1).toInt(-1);
    if (version != 1 && version != KeySlotFile::VERSION)
        refuse(path, u"このバージョンでは読めない形式です。"_s);
    try {
        file.user = text(root, "user");
        // Compared before the other fields are read, so another user's file is reported as such
        // even when the rest of it is damaged.
        if (file.user != user) refuse(path, u"別のユーザー（%1）の登録です。"_s.arg(file.user));
        file.set_id = binary(root, "set", SET_ID_SIZE);
        file.code_check = binary(root, "code_check", platform::SHA256_SIZE);
        // A missing or non-array "keys" reads as an empty list, giving a file without slots. A bad
        // entry, however, refuses the whole file rather than being skipped, so a later save cannot
        // silently drop a key.
        for (const QJsonValue& v : root.value("keys"_L1).toArray()) {
            const QJsonObject o = v.toObject();
            KeySlot slot;
            slot.name = text(o, "name");
            slot.enrolled = QDateTime::fromString(text(o, "enrolled"), Qt::ISODateWithMs);
            slot.rp_id = text(o, "rp_id");
            slot.credential_id = binary(o, "credential_id");
            slot.salt = binary(o, "salt", SALT_SIZE);
            if (!o.value("pin"_L1).isBool()) throw KeySlotFileError(QString());
            slot.pin = o.value("pin"_L1).toBool();
            slot.nonce = binary(o, "nonce", platform::GCM_NONCE_SIZE);
            slot.wrapped = binary(o, "wrapped");
            if (!slot.enrolled.isValid()) throw KeySlotFileError(QString());
            file.keys.push_back(std::move(slot));
        }
        // Optional, as files without replaced secrets have no such entry. Once present it must be
        // complete: an empty list of sets is refused.
        if (root.contains("earlier"_L1)) {
            const QJsonObject earlier = root.value("earlier"_L1).toObject();
            for (const QJsonValue& v : earlier.value("sets"_L1).toArray()) {
                const auto set = QByteArray::fromBase64Encoding(
                    v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!set || set.decoded.size() != SET_ID_SIZE) throw KeySlotFileError(QString());
                file.earlier_sets.push_back(set.decoded);
            }
            if (file.earlier_sets.empty()) throw KeySlotFileError(QString());
            file.earlier_nonce = binary(earlier, "nonce", platform::GCM_NONCE_SIZE);
            file.earlier_wrapped = binary(earlier, "wrapped");
        }
    } catch (const KeySlotFileError& e) {
        // A message means that refuse already said why; an empty one comes from a field check and
        // gets the general reason with the path.
        if (!e.message().isEmpty()) throw;
        refuse(path, u"項目が欠けているか、値が正しくありません。"_s);
    }
    return file;
}

void save_key_slots(const QString& path, const KeySlotFile& file) {
    QJsonArray keys;
    for (const KeySlot& s : file.keys) {
        keys.append(QJsonObject{
            {"name"_L1, s.name},
            {"enrolled"_L1, iso(s.enrolled)},
            {"rp_id"_L1, s.rp_id},
            {"credential_id"_L1, QString::fromLatin1(b64(s.credential_id))},
            {"salt"_L1, QString::fromLatin1(b64(s.salt))},
            {"pin"_L1, s.pin},
            {"nonce"_L1, QString::fromLatin1(b64(s.nonce))},
            {"wrapped"_L1, QString::fromLatin1(b64(s.wrapped))},
        });
    }
    QJsonObject root{
        {"version"_L1, KeySlotFile::VERSION},
        {"user"_L1, file.user},
        {"set"_L1, QString::fromLatin1(b64(file.set_id))},
        {"code_check"_L1, QString::fromLatin1(b64(file.code_check))},
        {"keys"_L1, keys},
    };
    // Left out when there is nothing earlier, because load_key_slots refuses an "earlier" entry
    // without sets.
    if (!file.earlier_sets.empty()) {
        QJsonArray sets;
        for (const QByteArray& set : file.earlier_sets) sets.append(QString::fromLatin1(b64(set)));
        root.insert("earlier"_L1, QJsonObject{
                                      {"sets"_L1, sets},
                                      {"nonce"_L1, QString::fromLatin1(b64(file.earlier_nonce))},
                                      {"wrapped"_L1, QString::fromLatin1(b64(file.earlier_wrapped))},
                                  });
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::write_file_atomic(path, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                platform::FileMode::OwnerOnly);
}

void update_key_slots(const QString& path, const QString& user,
                      const std::function<bool(KeySlotFile&)>& change) {
    // The lock file lies in the same folder, so the folder must exist before the lock is taken,
    // also on the very first enrolment.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Taken before the read and held until after the write; reading first would let another
    // program's change slip in between and be overwritten. If change throws, nothing is written.
    const platform::FileLock lock(path + u".lock"_s);
    KeySlotFile file = load_key_slots(path, user);
    if (change(file)) save_key_slots(path, file);
}

std::map<QByteArray, QDateTime> load_last_uses(const QString& path) {
    std::map<QByteArray, QDateTime> uses;
    try {
        const QString used = path + u".used"_s;
        if (!QFileInfo::exists(used)) return uses;
        // Text that is not a JSON object gives an empty object here, hence no uses. Below, an
        // entry with a bad time or ID is skipped and the others are kept.
        const QJsonObject root = QJsonDocument::fromJson(platform::read_file(used)).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            const QDateTime t = QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs);
            const auto id = QByteArray::fromBase64Encoding(it.key().toLatin1(),
                                                           QByteArray::AbortOnBase64DecodingErrors);
            if (t.isValid() && id) uses[id.decoded] = t;
        }
    } catch (const platform::Error&) {
        // Only shown in lists: a file that cannot be read is no last use.
    }
    return uses;
}

void record_last_use(const QString& path, const QByteArray& credential_id) {
    try {
        // The whole map is read, changed and written back, so two programs recording at once would
        // lose one entry without the lock.
        const platform::FileLock lock(path + u".lock"_s);
        std::map<QByteArray, QDateTime> uses = load_last_uses(path);
        uses[credential_id] = QDateTime::currentDateTimeUtc();
        QJsonObject root;
        for (const auto& [id, t] : uses) root.insert(QString::fromLatin1(b64(id)), iso(t));
        platform::write_file_atomic(path + u".used"_s, QJsonDocument(root).toJson(),
                                    platform::FileMode::OwnerOnly);
    } catch (const platform::Error&) {
        // The last use is only shown in the list; a read-only data folder still unlocks.
    }
}

KeySlotFile new_key_slot_file(const QString& user, const platform::SecureBytes& secret) {
    KeySlotFile file;
    file.user = user;
    file.set_id = platform::random_bytes(SET_ID_SIZE);
    file.code_check = code_check_of(file.set_id, secret);
    return file;
}

bool is_slot_file_secret(const KeySlotFile& file, const platform::SecureBytes& secret) {
    // Compares the checks in constant time, so the time taken does not tell how many leading bytes
    // matched.
    return platform::equal_constant_time(file.code_check, code_check_of(file.set_id, secret));
}

std::vector<platform::SecureBytes> earlier_secrets(const KeySlotFile& file,
                                                   const platform::SecureBytes& secret) {
    std::vector<platform::SecureBytes> secrets;
    if (file.earlier_sets.empty()) return secrets;
    const std::optional<platform::SecureBytes> joined = platform::aes256_gcm_open(
        earlier_key(file, secret), file.earlier_nonce, file.earlier_wrapped, earlier_fields(file));
    const std::size_t size = platform::AES256_KEY_SIZE;
    // Each set ID stands for one secret of AES256_KEY_SIZE (32) bytes: two sets need exactly 64
    // bytes. The loop below relies on this when it cuts the block by position, giving secret i the
    // bytes from i * 32.
    if (!joined || joined->size() != size * file.earlier_sets.size())
        throw KeySlotFileError(
            u"セキュリティキーの登録ファイルの、以前の鍵の記録が一致しません。"
            u"登録ファイルが書き換えられています。"_s);
    for (std::size_t i = 0; i < file.earlier_sets.size(); ++i) {
        platform::SecureBytes one(size);
        std::copy_n(joined->data() + i * size, size, one.data());
        secrets.push_back(std::move(one));
    }
    return secrets;
}

KeySlotFile rotated_key_slot_file(const KeySlotFile& file, const platform::SecureBytes& old_secret,
                                  const platform::SecureBytes& new_secret) {
    // Opened before anything new is built: if old_secret does not fit, this throws and no file is
    // made that lacks the earlier secrets.
    std::vector<platform::SecureBytes> kept = earlier_secrets(file, old_secret);
    KeySlotFile next = new_key_slot_file(file.user, new_secret);
    // The set IDs and the joined secrets must keep the same order, the replaced one first, as
    // earlier_secrets pairs them by position.
    next.earlier_sets.push_back(file.set_id);
    next.earlier_sets.insert(next.earlier_sets.end(), file.earlier_sets.begin(),
                             file.earlier_sets.end());
    // With two secrets kept this is 96 bytes: old_secret at 0, kept[0] at 32 and kept[1] at 64.
    // Secrets must therefore be AES256_KEY_SIZE bytes long.
    platform::SecureBytes joined(platform::AES256_KEY_SIZE * (kept.size() + 1));
    std::copy_n(old_secret.data(), old_secret.size(), joined.data());
    for (std::size_t i = 0; i < kept.size(); ++i)
        std::copy_n(kept[i].data(), kept[i].size(),
                    joined.data() + (i + 1) * platform::AES256_KEY_SIZE);
    next.earlier_nonce = platform::random_bytes(platform::GCM_NONCE_SIZE);
    // Comes after earlier_sets is filled and next has its new set ID, since the key derives from
    // that ID and the seal covers the list. The slots start empty: each key that stays has to be
    // wrapped anew.
    next.earlier_wrapped = platform::aes256_gcm_seal(earlier_key(next, new_secret),
                                                     next.earlier_nonce, joined,
                                                     earlier_fields(next));
    return next;
}

void wrap_slot_secret(const KeySlotFile& file, KeySlot& slot,
                      const platform::SecureBytes& hmac_output,
                      const platform::SecureBytes& secret) {
    // A fresh nonce for each seal: wrapping again with the same salt and hmac output gives the
    // same key, and GCM must not meet a key and nonce pair twice.
    slot.nonce = platform::random_bytes(platform::GCM_NONCE_SIZE);
    slot.wrapped = platform::aes256_gcm_seal(wrapping_key(slot, hmac_output), slot.nonce, secret,
                                             sealed_fields(file, slot));
}

std::optional<platform::SecureBytes> unwrap_slot_secret(const KeySlotFile& file,
                                                        const KeySlot& slot,
                                                        const platform::SecureBytes& hmac_output) {
    std::optional<platform::SecureBytes> secret = platform::aes256_gcm_open(
        wrapping_key(slot, hmac_output), slot.nonce, slot.wrapped, sealed_fields(file, slot));
    // The seal does not cover code_check, so a slot can open while the file's check belongs to
    // another secret; that counts as not opening.
    if (secret && !is_slot_file_secret(file, *secret)) return std::nullopt;
    return secret;
}

}  // namespace kessvane::auth
