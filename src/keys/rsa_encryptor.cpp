#include "rsa_encryptor.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include "key_store.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "rsa_key.h"
#include "trusted_keys.h"

namespace kessvane {

namespace {

constexpr int FILE_KEY_SIZE = 32;
constexpr int NONCE_SIZE = 12;

SecureBytes fresh_file_key() {
    QByteArray drawn = random_bytes(FILE_KEY_SIZE);
    SecureBytes key = SecureBytes::from(drawn);
    wipe(drawn);
    return key;
}

}  // namespace

std::optional<QString> encrypt_file_with_dialog(Context& ctx) {
    const QString source =
        ctx.prompts.open_file(ctx.owner, QStringLiteral("暗号化するファイルを選択"), QString());
    if (source.isEmpty()) return std::nullopt;
    const QByteArray plaintext = read_file(source);
    const std::optional<RqelSealed> container =
        encrypt_with_blockchain(ctx, plaintext, user_name(), QString());
    if (!container) return std::nullopt;
    const QString out = source + QStringLiteral(".rqel");
    container->write_to(out);
    return out;
}

std::optional<RqelSealed> encrypt_with_blockchain(Context& ctx, const QByteArray& plaintext,
                                                  const QString&, const QString&, QWidget* parent) {
    const std::optional<QString> key_path = choose_key_dialog(ctx, parent);
    if (!key_path) return std::nullopt;
    PKey key = load_rsa_key(*key_path);
    return seal_for_public_key(key.get(), plaintext);
}

RqelSealed seal_for_public_key(EVP_PKEY* public_key, const QByteArray& plaintext) {
    const SecureBytes file_key = fresh_file_key();
    const QByteArray nonce = random_bytes(NONCE_SIZE);
    GcmSealed sealed = aes256_gcm_seal(file_key, nonce, plaintext);
    const QByteArray wrapped = rsa_encrypt_key(file_key, public_key);
    char length[4];
    qToBigEndian(static_cast<quint32>(wrapped.size()), length);
    RqelSealed out;
    out.head = QByteArray(length, 4) + wrapped + nonce;
    out.ciphertext = std::move(sealed.ciphertext);
    out.tag = std::move(sealed.tag);
    return out;
}

void RqelSealed::write_to(const QString& path) const {
    write_file_atomic(path, {head, ciphertext, tag});
}

std::optional<QString> choose_key_dialog(Context& ctx, QWidget* parent) {
    QWidget* owner = parent ? parent : ctx.owner;
    const std::vector<PublicKeyEntry> entries = list_available_public_keys();
    if (entries.empty()) {
        ctx.prompts.error(owner, QStringLiteral("鍵エラー"),
                          QStringLiteral("利用可能な公開鍵が見つかりません"));
        return std::nullopt;
    }
    QStringList names;
    for (const PublicKeyEntry& e : entries) names.append(e.name);
    const std::optional<int> chosen =
        ctx.prompts.choose_item(owner, QStringLiteral("公開鍵を選択"),
                                QStringLiteral("暗号化に使用する公開鍵を選択してください"), names);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(entries.size())) return std::nullopt;
    return entries[static_cast<std::size_t>(*chosen)].path;
}

std::vector<PublicKeyEntry> list_available_public_keys() {
    std::vector<PublicKeyEntry> entries;
    const QString own = public_key_path();
    if (QFileInfo::exists(own)) entries.push_back({QStringLiteral("自分の公開鍵"), own});
    const QDir trusted(trusted_dir_path());
    if (trusted.exists()) {
        for (const QString& name : trusted_pem_names(trusted.path())) {
            entries.push_back({QStringLiteral("Trusted: ") + name_without_extension(name),
                               trusted.filePath(name)});
        }
    }
    return entries;
}

PKey load_rsa_key(const QString& path) {
    ParsedRsaKey parsed = parse_rsa_pem(read_file(path));
    if (parsed.is_private) {
        throw InvalidDataError(QStringLiteral("%1: 公開鍵ではありません").arg(path));
    }
    return std::move(parsed.key);
}

QByteArray rsa_encrypt_key(const SecureBytes& file_key, EVP_PKEY* public_key) {
    return rsa_oaep_wrap(public_key, file_key);
}

}  // namespace kessvane
