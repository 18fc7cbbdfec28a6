/*
 * Opens the own private key and makes sure it belongs with the public key beside it. The master
 * password from the credential store and the salt file give an AES key, which decrypts the key
 * file to PEM text; that text is checked for its armour, parsed as RSA and compared with
 * public.pem. The order matters, because each check tells a different cause apart: missing files,
 * another master password, a damaged key or a replaced public key.
 */
#include "keys/key_decryptor.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <memory>

#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace kessvane::keys {

namespace {

QByteArray view(const platform::SecureBytes& bytes) {
    // Borrows the buffer instead of copying the secret; the result must not outlive `bytes`.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

// Never prompt on the terminal for an encrypted PEM: such a key simply does not load.
int no_passphrase(char*, int, int, void*) {
    return -1;
}

[[noreturn]] void import_failed(const QString& reason) {
    throw UnusableKeyError(QStringLiteral("❌ 秘密鍵のインポートに失敗しました: ") + reason);
}

// Encryption without authentication gives random bytes under a wrong key: PEM text that does
// not even start with its armour was not decrypted with the password that protected it.
bool looks_like_pem(const platform::SecureBytes& text) {
    static constexpr char ARMOUR[] = "-----BEGIN ";
    const std::size_t n = sizeof(ARMOUR) - 1;
    return text.size() >= n && std::memcmp(text.data(), ARMOUR, n) == 0;
}

// The private key anchors the pair: only a public.pem that is its other half is the owner's.
// A missing public.pem is rebuilt from the private key at the next start.
void require_own_public_half(EVP_PKEY* private_key) {
    const QString path = public_key_path();
    if (!QFileInfo::exists(path)) return;
    // Read outside the try, so a file that cannot be read is reported as such and not as a foreign
    // key.
    const QByteArray bytes = platform::read_file(path);
    try {
        const ParsedRsaKey own = parse_rsa_pem(bytes);
        // Only 1 means equal; EVP_PKEY_eq returns 0 for a different key and negative values when
        // the two cannot be compared.
        if (EVP_PKEY_eq(own.key.get(), private_key) == 1) return;
    } catch (const platform::InvalidDataError&) {
        // Not a key at all: no more the owner's than another key would be.
    }
    // A failed parse or comparison may leave entries in OpenSSL's error queue, which would
    // otherwise turn up in the text of a later, unrelated error.
    ERR_clear_error();
    throw ForeignPublicKeyError(path);
}

}  // namespace

ForeignPublicKeyError::ForeignPublicKeyError(const QString& path)
    : UnusableKeyError(
          QStringLiteral("鍵フォルダの公開鍵 (public.pem) が自分の秘密鍵と対になっていません。"
                         "別の鍵に置き換えられた可能性があります。public.pem を削除して "
                         "Kessvane を起動し直すと、秘密鍵から作り直されます。\n") +
          QDir::toNativeSeparators(path)) {}

ForeignMasterPasswordError::ForeignMasterPasswordError()
    : UnusableKeyError(QStringLiteral(
          "秘密鍵を開けませんでした。秘密鍵は別のマスターパスワードで保護されています。"
          "設定画面から鍵ペアを再生成してください。")) {}

platform::SecureBytes master_password_utf8(platform::Context& ctx) {
    std::optional<QString> password = ctx.store.read();
    if (!password)
        throw UnusableKeyError(
            QStringLiteral("❌ keyringにマスターパスワードが登録されていません。"));
    QByteArray utf8 = password->toUtf8();
    platform::SecureBytes out = platform::SecureBytes::from(utf8);
    // Both ordinary copies of the password, the UTF-8 bytes and the QString, are overwritten once
    // the SecureBytes copy exists.
    platform::wipe(utf8);
    platform::wipe(*password);
    return out;
}

platform::SecureBytes derive_key(const QByteArray& password, const QByteArray& salt) {
    // The 32 bytes are the key length of AES-256, which decrypt_private_key_bytes uses.
    return platform::pbkdf2(password, salt, KEY_DERIVATION_ITERATIONS, platform::Digest::Sha256,
                            32);
}

platform::SecureBytes decrypt_private_key_bytes(platform::Context& ctx) {
    const platform::SecureBytes password = master_password_utf8(ctx);
    const QString enc_path = encrypted_key_path();
    const QString salt_file = salt_path();
    if (!QFileInfo::exists(enc_path)) {
        throw UnusableKeyError(QStringLiteral("暗号化された秘密鍵ファイルが見つかりません。"));
    }
    if (!QFileInfo::exists(salt_file))
        throw UnusableKeyError(QStringLiteral("ソルトファイルが見つかりません。"));
    const QByteArray salt = platform::read_file(salt_file);
    const QByteArray blob = platform::read_file(enc_path);
    // The file is the IV followed by the ciphertext. One holding just the IV passes here and
    // decrypts to empty text, which load_private_key then turns away for lack of the PEM armour.
    if (blob.size() < platform::AES_BLOCK_SIZE) {
        throw UnusableKeyError(QStringLiteral("%1: shorter than its %2-byte IV")
                                   .arg(QDir::toNativeSeparators(enc_path))
                                   .arg(platform::AES_BLOCK_SIZE));
    }
    const platform::SecureBytes key = derive_key(view(password), salt);
    return platform::aes256_cfb_decrypt(key, blob.left(platform::AES_BLOCK_SIZE),
                                        blob.mid(platform::AES_BLOCK_SIZE));
}

platform::PKey parse_private_key(const platform::SecureBytes& pem) {
    // Starts with an empty error queue, so that the reason read after a failure comes from this
    // parse.
    ERR_clear_error();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) import_failed(platform::openssl_error_text());
    platform::PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, &no_passphrase, nullptr));
    if (!key) {
        const QString reason = platform::openssl_error_text();
        import_failed(reason.isEmpty() ? QStringLiteral("no private key in PEM text") : reason);
    }
    // A PEM private key may be of another type, such as EC, and would parse without error up to
    // here.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        import_failed(QStringLiteral("not an RSA key"));
    return key;
}

platform::PKey load_private_key(platform::Context& ctx) {
    const platform::SecureBytes pem = decrypt_private_key_bytes(ctx);
    // CFB decryption does not fail under a wrong key, so this is where another master password
    // shows. Parsing first would report it as a broken key instead.
    if (!looks_like_pem(pem)) throw ForeignMasterPasswordError();
    platform::PKey key = parse_private_key(pem);
    require_own_public_half(key.get());
    return key;
}

void check_own_public_key(platform::Context& ctx) {
    try {
        // The key is dropped at once; the call is made for the comparison with public.pem inside
        // it.
        load_private_key(ctx);
    } catch (const ForeignPublicKeyError&) {
        // This handler must come before the general one, which would reduce a replaced public key
        // to a warning. Other failures, such as no registered master password, only mean the
        // comparison could not be made, so the caller carries on.
        throw;
    } catch (const std::exception& e) {
        platform::warning_line(QStringLiteral("public.pem not checked against the private key"), e);
    }
}

}  // namespace kessvane::keys
