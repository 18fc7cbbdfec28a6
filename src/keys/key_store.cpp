// The own key pair: generation, protection under the master password, migration of a
// legacy plain key, regeneration, public-key export and the key store's boxes.
#include "keys/key_store.h"

#include <openssl/rsa.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/key_pem.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/secure_overwrite.h"

namespace kessvane::keys {

namespace {

QString in_key_dir(const QString& name) {
    return QDir(key_dir()).filePath(name);
}

// The array points into `bytes` without copying, so no second, unwiped copy of the secret is made.
// It is good only while `bytes` lives unchanged; do not keep it beyond the call it is passed to.
QByteArray view(const platform::SecureBytes& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

// A stored salt is used again, so the same password keeps giving the same key. A new one is
// written out before it is returned, because nothing encrypted under the derived key could be
// opened without it.
QByteArray read_or_make_salt() {
    const QString path = salt_path();
    if (QFileInfo::exists(path)) return platform::read_file(path);
    QByteArray salt = platform::random_bytes(SALT_SIZE);
    platform::write_file_atomic(path, salt, platform::FileMode::OwnerOnly);
    return salt;
}

platform::PKey generate_rsa_key() {
    platform::PKey key(EVP_RSA_gen(RSA_KEY_BITS));  // public exponent 65537
    if (!key) platform::throw_openssl_error("EVP_RSA_gen");
    return key;
}

void make_key_pair(platform::Context& ctx) {
    platform::PKey key = generate_rsa_key();
    // The private half must be protected before the public half exists, so that a missing
    // master password leaves no key file at all.
    encrypt_private_key(ctx, private_key_pem(key.get()));
    // Should this write fail, private_key.enc is already in place, and the next init_key_dir
    // derives public.pem from it instead of making another pair.
    platform::write_file_atomic(public_key_path(), public_key_pem(key.get()),
                                platform::FileMode::OwnerOnly);
    show_info(ctx, QStringLiteral("鍵生成"),
              QStringLiteral("🔐 鍵ペアを生成しました。\n\n秘密鍵: %1\n公開鍵: %2")
                  .arg(QDir::toNativeSeparators(encrypted_key_path()),
                       QDir::toNativeSeparators(public_key_path())));
}

// public.pem lost while the protected key remains: derive the public half from the private
// key instead of replacing a key pair that may still be needed.
void rebuild_public_key(platform::Context& ctx) {
    platform::PKey key = load_private_key(ctx);
    platform::write_file_atomic(public_key_path(), public_key_pem(key.get()),
                                platform::FileMode::OwnerOnly);
    platform::info_line(QStringLiteral("public.pem rebuilt from private_key.enc → %1")
                            .arg(QDir::toNativeSeparators(public_key_path())));
}

void init_key_dir(platform::Context& ctx) {
    const QString dir = key_dir();
    if (!QDir().mkpath(dir))
        throw platform::Error(
            QStringLiteral("%1: cannot create folder").arg(QDir::toNativeSeparators(dir)));
    const bool has_plain = QFileInfo::exists(plain_key_path());
    const bool has_public = QFileInfo::exists(public_key_path());
    const bool has_protected = QFileInfo::exists(encrypted_key_path());
    if (!has_plain && !has_public && !has_protected) make_key_pair(ctx);
    ensure_encrypted_key(ctx);
    // Asked afresh, not taken from has_public and has_protected: the calls above may have created
    // these files since.
    if (!QFileInfo::exists(public_key_path()) && QFileInfo::exists(encrypted_key_path())) {
        rebuild_public_key(ctx);
    }
}

}  // namespace

QString key_dir() {
    return QDir(platform::ensure_app_data_dir()).filePath(QStringLiteral("key"));
}
QString public_key_path() {
    return in_key_dir(QStringLiteral("public.pem"));
}
QString encrypted_key_path() {
    return in_key_dir(QStringLiteral("private_key.enc"));
}
QString salt_path() {
    return in_key_dir(QStringLiteral("salt.bin"));
}
QString plain_key_path() {
    return in_key_dir(QStringLiteral("private.pem"));
}

// A missing file has an empty canonical path. Without the isEmpty test, a missing public.pem and
// any other missing path would compare equal.
bool is_own_public_key_file(const QString& path) {
    const QString own = QFileInfo(public_key_path()).canonicalFilePath();
    return !own.isEmpty() && QFileInfo(path).canonicalFilePath() == own;
}

void show_info(platform::Context& ctx, const QString& title, const QString& message) {
    ctx.prompts.info(nullptr, title, message);
}

void show_error(platform::Context& ctx, const QString& title, const QString& message) {
    ctx.prompts.error(nullptr, title, message);
}

void encrypt_private_key(platform::Context& ctx, const platform::SecureBytes& private_key_pem) {
    const platform::SecureBytes password = master_password_utf8(ctx);
    const QByteArray salt = read_or_make_salt();
    const platform::SecureBytes key = derive_key(view(password), salt);
    // A fresh IV matters because salt and password, and so the key, may be the same as last time:
    // under one key and IV, CFB would show the XOR of the first plaintext blocks of two versions.
    const QByteArray iv = platform::random_bytes(platform::AES_BLOCK_SIZE);
    // The IV goes in front of the ciphertext, which CFB leaves as long as the text: 1,700 bytes of
    // PEM make a file of 16 + 1,700 = 1,716 bytes.
    platform::write_file_atomic(encrypted_key_path(),
                                iv + platform::aes256_cfb_encrypt(key, iv, view(private_key_pem)),
                                platform::FileMode::OwnerOnly);
    platform::plain_line(QStringLiteral("🔒 秘密鍵を暗号化して保存しました → %1")
                             .arg(QDir::toNativeSeparators(encrypted_key_path())));
}

// Does nothing without private.pem, so init_key_dir can call it unconditionally. Stopped before
// the overwrite, it leaves private.pem whole, and the next run encrypts it again over
// private_key.enc.
void ensure_encrypted_key(platform::Context& ctx) {
    const QString plain = plain_key_path();
    if (!QFileInfo::exists(plain)) return;
    // A QByteArray does not clear its memory when freed, so the text is wiped as soon as `pem`
    // holds the key.
    QByteArray text = platform::read_file(plain);
    const platform::SecureBytes pem = platform::SecureBytes::from(text);
    platform::wipe(text);
    // A legacy file that is not a key must not replace a protected key that may be good.
    parse_private_key(pem);
    encrypt_private_key(ctx, pem);
    // Only now that private_key.enc is committed may the plain key go, and its bytes with it:
    // an unlinked file's blocks would still hold the key in the clear.
    platform::secure_overwrite(plain);
    QFile file(plain);
    if (!file.remove())
        throw platform::Error(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(plain), file.errorString()));
}

void generate_keys(platform::Context& ctx) {
    try {
        init_key_dir(ctx);
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("エラー"),
                   QStringLiteral("鍵生成中にエラーが発生しました。\n") + platform::error_text(e));
    }
}

// Removes the folder whole, salt.bin included, so that init_key_dir finds none of the key files
// and makes a new pair under a new salt. The old private key goes with it.
void regenerate_keys(platform::Context& ctx) {
    try {
        QDir dir(key_dir());
        if (dir.exists() && !dir.removeRecursively()) {
            throw platform::Error(QStringLiteral("%1: cannot remove folder")
                                      .arg(QDir::toNativeSeparators(dir.path())));
        }
    } catch (const std::exception& e) {
        show_error(
            ctx, QStringLiteral("エラー"),
            QStringLiteral("鍵再作成中にエラーが発生しました。\n") + platform::error_text(e));
        // Files of the old pair may remain here, and generating over them could keep or complete
        // that pair instead of making a new one.
        return;
    }
    generate_keys(ctx);
}

void export_public_key(platform::Context& ctx) {
    try {
        const QString source = public_key_path();
        if (!QFileInfo::exists(source)) {
            ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                              QStringLiteral("公開鍵が存在しません。先に鍵を生成してください。"));
            return;
        }
        // What is handed out as the own public key must be the owner's.
        check_own_public_key(ctx);
        // Read before the dialog opens, so a change to public.pem while the user picks a name does
        // not reach the exported file.
        const QByteArray data = platform::read_file(source);
        QString target = ctx.prompts.save_file(
            ctx.owner, QString(), QStringLiteral("PEM ファイル (*.pem);;すべてのファイル (*.*)"),
            QString());
        if (target.isEmpty()) return;
        // Goes by the last dot of the file name: `mykey` becomes `mykey.pem`, while `mykey.txt`
        // stays as chosen.
        if (QFileInfo(target).suffix().isEmpty()) target += QStringLiteral(".pem");
        platform::write_file_atomic(target, data);
        ctx.prompts.info(ctx.owner, QStringLiteral("エクスポート完了"),
                         QStringLiteral("公開鍵を保存しました：\n") + target);
    } catch (const std::exception& e) {
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                          QStringLiteral("公開鍵エクスポート中にエラーが発生しました。\n") +
                              platform::error_text(e));
    }
}

}  // namespace kessvane::keys
