/*
 * Carries an xz stream as the samples of a WAV file and gets it back, all in memory. Each stream
 * byte takes two sample bytes behind the header, so reading finds the sample range, halves it into
 * the xz bytes and decompresses those.
 */
#include "support/whole_buffer_wav.h"

#include <cstring>

#include "platform/errors.h"
#include "support/whole_buffer_xz.h"

namespace kessvane::test {

using namespace kessvane::container;

QString wav_decompress_failed_text() {
    return QStringLiteral("LZMA展開に失敗しました。WAVファイルが壊れているか、不正な形式です。");
}

QByteArray xz_to_wav_bytes(QByteArrayView xz, int sample_rate) {
    QByteArray wav = wav_header(xz.size(), sample_rate);
    // Growing the array keeps the header already in it; a stream of 100 bytes needs 200 more
    // behind it.
    wav.resize(WAV_HEADER_SIZE + 2 * xz.size());
    xz_bytes_to_samples(xz, wav.data() + WAV_HEADER_SIZE);
    return wav;
}

QByteArray binary_to_wav_bytes(const QByteArray& data, int sample_rate) {
    return xz_to_wav_bytes(xz_compress(data), sample_rate);
}

QByteArray wav_bytes_to_binary(QByteArray wav_data) {
    const WavSamples range =
        wav_sample_range(wav_data.size(), [&wav_data](qint64 at, char* into, qint64 n) {
            // Refuses a read that would run past the end, so a cut-off file never leads memcpy
            // outside the buffer.
            if (at + n > wav_data.size()) return false;
            std::memcpy(into, wav_data.constData() + at, static_cast<size_t>(n));
            return true;
        });
    if (range.length % 2 != 0) {
        throw platform::InvalidDataError(QStringLiteral("WAV のサンプルのバイト数が奇数です"));
    }
    QByteArray xz(static_cast<qsizetype>(range.length / 2), Qt::Uninitialized);
    samples_to_xz_bytes(QByteArrayView(wav_data).sliced(range.offset, range.length), xz.data());
    wav_data = QByteArray();  // the samples are spent: keep only one big buffer alive
    try {
        return xz_decompress(xz);
    } catch (const platform::Error&) {
        throw platform::Error(wav_decompress_failed_text());
    }
}

}  // namespace kessvane::test
