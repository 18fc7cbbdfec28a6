#include "container_format.h"

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/xz.h"

namespace kessvane {

QByteArray password_bytes(const QString& password) {
    for (QChar c : password) {
        if (c.unicode() > 0xFF) {
            throw Error(QStringLiteral(
                "パスワードに使用できない文字が含まれています。ISO-8859-1 の範囲の文字"
                "（半角英数字・記号、西欧の文字）だけを使ってください。"));
        }
    }
    return password.toLatin1();
}

SecureBytes derive_key(const QByteArray& password, const QByteArray& salt) {
    return pbkdf2(password, salt, PBKDF2_ITERATIONS, Digest::Sha1, 32);
}

QString decrypted_output_path(const QString& container) {
    QString out = container;
    out.replace(QStringLiteral(".vqelwav"), QStringLiteral("_decrypted"));
    out.replace(QStringLiteral(".vqel"), QStringLiteral("_decrypted"));
    return out;
}

bool is_wav_container(const QString& path) {
    return path.endsWith(QStringLiteral(".vqelwav"));
}

QByteArray container_xz(QByteArrayView encrypted_part, const Blockchain& chain) {
    QByteArray chain_part = QByteArray(BLOCKCHAIN_HEADER) + chain.to_json().toUtf8();
    const XzBlock blocks[] = {{encrypted_part, false}, {chain_part, true}};
    return xz_compress_blocks(blocks);
}

Blockchain chain_to_take_over(const QString& path) {
    try {
        return chain_of_payload(xz_decompress(read_file(path)));
    } catch (const std::exception&) {
        return Blockchain();
    }
}

}  // namespace kessvane
