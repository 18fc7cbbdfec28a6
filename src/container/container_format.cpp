#include "container_format.h"

#include <QSaveFile>
#include <vector>

#include "container/wavencode.h"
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

namespace {

[[noreturn]] void write_failed(const QString& path, const QFileDevice& file) {
    throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

}  // namespace

void write_container(const QString& path, std::initializer_list<QByteArrayView> encrypted_part,
                     const Blockchain& chain, bool wav) {
    const QByteArray chain_part = QByteArray(BLOCKCHAIN_HEADER) + chain.to_json().toUtf8();
    std::vector<XzBlock> blocks;
    for (QByteArrayView piece : encrypted_part) blocks.push_back({piece, false});
    blocks.push_back({chain_part, true});

    // Streamed block by block: no second copy of a large file in memory.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) write_failed(path, file);
    auto put = [&](QByteArrayView bytes) {
        if (file.write(bytes.data(), bytes.size()) != bytes.size()) write_failed(path, file);
    };
    if (!wav) {
        xz_write_blocks(blocks, put);
    } else {
        put(QByteArray(WAV_HEADER_SIZE, '\0'));  // filled in once the stream's size is known
        qsizetype xz_size = 0;
        QByteArray samples;
        xz_write_blocks(blocks, [&](QByteArrayView bytes) {
            xz_size += bytes.size();
            samples.resize(2 * bytes.size());
            xz_bytes_to_samples(bytes, samples.data());
            put(samples);
        });
        const QByteArray header = wav_header(xz_size);
        if (!file.seek(0)) write_failed(path, file);
        put(header);
    }
    if (!file.commit()) write_failed(path, file);
}

Blockchain chain_to_take_over(const QString& path) {
    try {
        return chain_of_payload(xz_decompress(read_file(path)));
    } catch (const std::exception&) {
        return Blockchain();
    }
}

}  // namespace kessvane
