#include "container/container_format.h"

#include "container/container_reader.h"
#include "container/container_writer.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/work.h"

namespace kessvane::container {

QByteArray password_bytes(const QString& password) {
    for (QChar c : password) {
        if (c.unicode() > 0xFF) {
            throw platform::Error(QStringLiteral(
                "パスワードに使用できない文字が含まれています。ISO-8859-1 の範囲の文字"
                "（半角英数字・記号、西欧の文字）だけを使ってください。"));
        }
    }
    return password.toLatin1();
}

PasswordBytes::PasswordBytes(const QString& password) : bytes(password_bytes(password)) {}

PasswordBytes::~PasswordBytes() {
    platform::wipe(bytes);
}

platform::SecureBytes derive_key(const QByteArray& password, const QByteArray& salt) {
    return platform::pbkdf2(password, salt, PBKDF2_ITERATIONS, platform::Digest::Sha1,
                            platform::AES256_KEY_SIZE);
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

bool has_container_suffix(const QString& path) {
    return path.endsWith(QStringLiteral(".vqel"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".vqelwav"), Qt::CaseInsensitive);
}

void write_container(const QString& path, std::initializer_list<QByteArrayView> encrypted_part,
                     const Blockchain& chain, bool wav) {
    ContainerWriter writer(path, wav);
    for (QByteArrayView piece : encrypted_part) writer.part(piece);
    writer.finish(chain);
}

Blockchain chain_to_take_over(const QString& path, const platform::Work& work) {
    try {
        return read_container_chain(path, work);
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception&) {
        return Blockchain();
    }
}

}  // namespace kessvane::container
