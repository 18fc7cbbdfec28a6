/*
 * Turns a password into the bytes and the key a container is sealed with, and a container's name
 * into that of its plaintext. Both holder types fill themselves through password_bytes and wipe
 * what they hold in their destructors; derive_key takes such bytes together with a salt. The name
 * functions leave the end suffix to platform::file_kind.
 */
#include "container/container_format.h"

#include <QFileInfo>
#include <algorithm>

#include "container/container_reader.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/work.h"

namespace kessvane::container {

namespace {
const QString DECRYPTED_SUFFIX = QStringLiteral("_decrypted");
}  // namespace

// An empty password passes, since all_of holds over no characters.
bool password_convertible(const QString& password) {
    return std::all_of(password.begin(), password.end(),
                       [](QChar c) { return c.unicode() <= 0xFF; });
}

QString password_refused_text() {
    return QStringLiteral(
        "パスワードに使用できない文字が含まれています。ISO-8859-1 の範囲の文字"
        "（半角英数字・記号、西欧の文字）だけを使ってください。");
}

QByteArray password_bytes(const QString& password) {
    // toLatin1 reports no character it cannot hold, so without this test different passwords could
    // end as the same bytes.
    if (!password_convertible(password)) throw platform::Error(password_refused_text());
    return password.toLatin1();
}

PasswordBytes::PasswordBytes(const QString& password) : bytes(password_bytes(password)) {}

PasswordBytes::~PasswordBytes() {
    platform::wipe(bytes);
}

PasswordsBytes::PasswordsBytes(const std::vector<QString>& passwords) {
    for (const QString& p : passwords) bytes.push_back(password_bytes(p));
}

PasswordsBytes::~PasswordsBytes() {
    for (QByteArray& b : bytes) platform::wipe(b);
}

platform::SecureBytes derive_key(const QByteArray& password, const QByteArray& salt) {
    return platform::pbkdf2(password, salt, PBKDF2_ITERATIONS, platform::Digest::Sha1,
                            platform::AES256_KEY_SIZE);
}

QString decrypted_output_path(const QString& container) {
    // Only the file's own name changes: a folder on the way keeps its name, so the plaintext
    // never lands in a folder other than the container's.
    const QString name = QFileInfo(container).fileName();
    const QString folder = container.first(container.size() - name.size());
    const platform::FileKind kind = platform::file_kind(name);
    const bool suffixed = platform::is_password_container(kind);
    QString stem = suffixed ? name.chopped(platform::kind_suffix(kind).size()) : name;
    // The longer suffix goes first: ".vqel" is its beginning and would leave "_decryptedwav". A
    // name "a.vqel.vqel" loses its end, becomes "a_decrypted" here and then
    // "a_decrypted_decrypted".
    stem.replace(QStringLiteral(".vqelwav"), DECRYPTED_SUFFIX);
    stem.replace(QStringLiteral(".vqel"), DECRYPTED_SUFFIX);
    if (suffixed) stem += DECRYPTED_SUFFIX;
    return folder + stem;
}

bool has_container_suffix(const QString& path) {
    return platform::is_password_container(platform::file_kind(path));
}

}  // namespace kessvane::container
