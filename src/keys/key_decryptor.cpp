#include "keys/key_decryptor.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <memory>

#include "keys/key_store.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace kessvane {

namespace {

QByteArray view(const SecureBytes& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

// Never prompt on the terminal for an encrypted PEM: such a key simply does not load.
int no_passphrase(char*, int, int, void*) {
    return -1;
}

[[noreturn]] void import_failed(const QString& reason) {
    throw Error(QStringLiteral("❌ 秘密鍵のインポートに失敗しました: ") + reason);
}

// Encryption without authentication gives random bytes under a wrong key: PEM text that does
// not even start with its armour was not decrypted with the password that protected it.
bool looks_like_pem(const SecureBytes& text) {
    static constexpr char ARMOUR[] = "-----BEGIN ";
    const std::size_t n = sizeof(ARMOUR) - 1;
    return text.size() >= n && std::memcmp(text.data(), ARMOUR, n) == 0;
}

}  // namespace

ForeignMasterPasswordError::ForeignMasterPasswordError()
    : Error(QStringLiteral(
          "秘密鍵を開けませんでした。秘密鍵は別のマスターパスワードで保護されています。"
          "設定画面から鍵ペアを再生成してください。")) {}

SecureBytes master_password_utf8(Context& ctx) {
    std::optional<QString> password = ctx.store.read();
    if (!password)
        throw Error(QStringLiteral("❌ keyringにマスターパスワードが登録されていません。"));
    QByteArray utf8 = password->toUtf8();
    SecureBytes out = SecureBytes::from(utf8);
    wipe(utf8);
    wipe(*password);
    return out;
}

SecureBytes key_store::derive_key(const QByteArray& password, const QByteArray& salt) {
    return pbkdf2(password, salt, KEY_DERIVATION_ITERATIONS, Digest::Sha256, 32);
}

SecureBytes decrypt_private_key_bytes(Context& ctx) {
    const SecureBytes password = master_password_utf8(ctx);
    const QString enc_path = encrypted_key_path();
    const QString salt_file = salt_path();
    if (!QFileInfo::exists(enc_path)) {
        throw Error(QStringLiteral("暗号化された秘密鍵ファイルが見つかりません。"));
    }
    if (!QFileInfo::exists(salt_file))
        throw Error(QStringLiteral("ソルトファイルが見つかりません。"));
    const QByteArray salt = read_file(salt_file);
    const QByteArray blob = read_file(enc_path);
    if (blob.size() < AES_BLOCK_SIZE) {
        throw Error(QStringLiteral("%1: shorter than its %2-byte IV")
                        .arg(QDir::toNativeSeparators(enc_path))
                        .arg(AES_BLOCK_SIZE));
    }
    const SecureBytes key = key_store::derive_key(view(password), salt);
    return aes256_cfb_decrypt(key, blob.left(AES_BLOCK_SIZE), blob.mid(AES_BLOCK_SIZE));
}

PKey parse_private_key(const SecureBytes& pem) {
    ERR_clear_error();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) import_failed(openssl_error_text());
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, &no_passphrase, nullptr));
    if (!key) {
        const QString reason = openssl_error_text();
        import_failed(reason.isEmpty() ? QStringLiteral("no private key in PEM text") : reason);
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        import_failed(QStringLiteral("not an RSA key"));
    return key;
}

PKey load_private_key(Context& ctx) {
    const SecureBytes pem = decrypt_private_key_bytes(ctx);
    if (!looks_like_pem(pem)) throw ForeignMasterPasswordError();
    return parse_private_key(pem);
}

}  // namespace kessvane
