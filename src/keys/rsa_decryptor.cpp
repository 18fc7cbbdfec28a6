// Opening an RSA-mode container with the own private key.
#include <algorithm>
#include <cstdio>

#include "key_store.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "rsa_encryptor.h"
#include "rsa_key.h"

namespace kessvane {

namespace {

constexpr qsizetype NONCE_SIZE = 12;
constexpr qsizetype TAG_SIZE = 16;

// The container's fields as its layout places them. Nothing is checked here: a container too
// short or with a wrong length field fails when the key is unwrapped or the seal is opened.
struct RqelParts {
    QByteArray wrapped;
    QByteArray nonce;
    QByteArray ciphertext;
    QByteArray tag;
    bool complete = false;  // every field where the layout puts it, with room for all
};

RqelParts split_rqel(const QByteArray& data) {
    const qsizetype n = data.size();
    quint32 length = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, n); ++i) {
        length = (length << 8) | static_cast<unsigned char>(data[i]);
    }
    const qsizetype key_end = std::min<qsizetype>(n, 4 + qsizetype{length});
    const qsizetype nonce_end = std::min<qsizetype>(n, key_end + NONCE_SIZE);
    RqelParts parts;
    parts.complete = n >= 4 && 4 + qsizetype{length} + NONCE_SIZE + TAG_SIZE <= n;
    parts.wrapped = data.mid(std::min<qsizetype>(n, 4), key_end - std::min<qsizetype>(n, 4));
    parts.nonce = data.mid(key_end, nonce_end - key_end);
    if (parts.complete) {
        // A view, not a copy: `data` outlives the parts.
        parts.ciphertext =
            QByteArray::fromRawData(data.constData() + nonce_end, n - TAG_SIZE - nonce_end);
        parts.tag = data.right(TAG_SIZE);
    }
    return parts;
}

// "Where it arose" for the error stream when a key does not unwrap.
void report_unwrap_failure(const std::exception& e) {
    const QString report =
        QStringLiteral("RSA-mode decryption: the file key did not unwrap (rsa_decrypt_key)\n  %1\n")
            .arg(error_text(e));
    std::fputs(report.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QByteArray open_seal(const SecureBytes& file_key, const RqelParts& parts) {
    if (!parts.complete) throw Error(QStringLiteral("ファイルが短すぎます"));
    if (file_key.size() != 32) throw Error(QStringLiteral("ファイル鍵の長さが不正です"));
    QByteArray plaintext;
    if (!aes256_gcm_open(file_key, parts.nonce, parts.ciphertext, parts.tag, plaintext)) {
        throw Error(
            QStringLiteral("認証タグが一致しません（ファイルが改ざんされているか破損しています）"));
    }
    return plaintext;
}

void print_decrypted_line(const QByteArray& ciphertext, const QString& user, const QString& memo) {
    const QString line = QStringLiteral("[INFO] Decrypted (hash=%1, user=%2, memo=%3)\n")
                             .arg(sha256_hex(ciphertext), user, memo);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::optional<QString> decrypt_file_with_dialog(Context& ctx,
                                                const std::optional<QString>& file_path) {
    QString path = file_path.value_or(QString());
    if (!file_path) {
        path = ctx.prompts.open_file(ctx.owner, QStringLiteral("復号するファイルを選択"),
                                     QStringLiteral("RSA暗号ファイル (*.rqel)"));
        if (path.isEmpty()) return std::nullopt;
    }
    const QByteArray data = read_file(path);
    const std::optional<QByteArray> plaintext = decrypt_rsa_file(ctx, data, user_name(), QString());
    if (!plaintext) return std::nullopt;
    const QString out = rsa_output_path(path);
    write_file_atomic(out, *plaintext);
    return out;
}

std::optional<QByteArray> decrypt_rsa_file(Context& ctx, const QByteArray& data,
                                           const QString& user, const QString& memo) {
    try {
        const RqelParts parts = split_rqel(data);
        PKey private_key = load_private(ctx);
        const std::optional<SecureBytes> file_key =
            rsa_decrypt_key(ctx, parts.wrapped, private_key.get());
        if (!file_key) return std::nullopt;
        QByteArray plaintext = open_seal(*file_key, parts);
        print_decrypted_line(parts.ciphertext, user, memo);
        return plaintext;
    } catch (const std::exception& e) {
        ctx.prompts.error(ctx.owner, QStringLiteral("復号エラー"),
                          QStringLiteral("復号に失敗しました: ") + error_text(e));
        return std::nullopt;
    }
}

std::optional<SecureBytes> rsa_decrypt_key(Context& ctx, const QByteArray& wrapped,
                                           EVP_PKEY* private_key) {
    try {
        return rsa_oaep_unwrap(private_key, wrapped);
    } catch (const std::exception& e) {
        ctx.prompts.error(ctx.owner, QStringLiteral("エラー"),
                          QStringLiteral("ファイルが破損しているか秘密鍵が一致しません"));
        report_unwrap_failure(e);
        return std::nullopt;
    }
}

PKey load_private(Context& ctx) {
    return load_private_key(ctx);
}

QString rsa_output_path(const QString& container_path) {
    const QString ext = QStringLiteral(".rqel");
    if (container_path.endsWith(ext)) return container_path.chopped(ext.size());
    return container_path + QStringLiteral(".dec");
}

}  // namespace kessvane
