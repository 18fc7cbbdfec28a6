#include "keys/recipients.h"

#include <QDir>
#include <QFileInfo>

#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "keys/trusted_keys.h"
#include "platform/files.h"

namespace kessvane::keys {

namespace {

// The shortest part of a fingerprint taken as naming a key: what the stored file names carry.
constexpr qsizetype MIN_FINGERPRINT_DIGITS = 16;

// Hex digits only, in lower case; nothing when anything else than hex, colons or blanks is in.
std::optional<QString> fingerprint_digits(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c == u':' || c.isSpace()) continue;
        const QChar lower = c.toLower();
        if (!((lower >= u'0' && lower <= u'9') || (lower >= u'a' && lower <= u'f')))
            return std::nullopt;
        digits.append(lower);
    }
    if (digits.size() < MIN_FINGERPRINT_DIGITS) return std::nullopt;
    return digits;
}

bool file_named(const PublicKeyEntry& e, const QString& identity) {
    if (e.own) return false;
    const QString file = QFileInfo(e.path).fileName();
    return file == identity || trusted_label(file) == identity;
}

std::optional<QString> by_fingerprint(const std::vector<PublicKeyEntry>& entries,
                                      const QString& digits) {
    std::optional<QString> found;
    for (const PublicKeyEntry& e : entries) {
        // The fingerprint of the key, as the key list and the verification show it.
        QString as_listed;
        try {
            const QByteArray bytes = platform::read_file(e.path);
            as_listed =
                full_fingerprint(public_key_pem(parse_rsa_pem(bytes).key.get())).remove(u':');
        } catch (const std::exception&) {
            // Unreadable or no key: it cannot be the key meant.
            continue;
        }
        if (!as_listed.startsWith(digits)) continue;
        if (found) return std::nullopt;  // several keys fit: name it more fully
        found = e.path;
    }
    return found;
}

}  // namespace

std::vector<PublicKeyEntry> list_available_public_keys() {
    std::vector<PublicKeyEntry> entries;
    const QString own = public_key_path();
    if (QFileInfo::exists(own)) entries.push_back({QStringLiteral("自分の公開鍵"), own, true});
    const QDir trusted(trusted_dir_path());
    if (trusted.exists()) {
        for (const QString& name : trusted_pem_names(trusted.path())) {
            entries.push_back(
                {QStringLiteral("Trusted: ") + trusted_label(name), trusted.filePath(name), false});
        }
    }
    return entries;
}

std::optional<QString> find_known_recipient(const QString& identity) {
    const std::vector<PublicKeyEntry> entries = list_available_public_keys();
    if (identity == u"self") {
        if (!entries.empty() && entries.front().own) return entries.front().path;
        return std::nullopt;
    }
    for (const PublicKeyEntry& e : entries) {
        if (file_named(e, identity)) return e.path;
    }
    if (const std::optional<QString> digits = fingerprint_digits(identity))
        return by_fingerprint(entries, *digits);
    return std::nullopt;
}

}  // namespace kessvane::keys
