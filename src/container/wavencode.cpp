/*
 * Builds and reads the WAV wrapping around compressed bytes. Writing pairs a fixed 44-byte PCM
 * header with samples whose high byte carries the data; reading walks the chunks to find where the
 * samples lie, then takes the high bytes back out. The caller moves the sample data itself, so
 * both mappings work on buffers of whatever size it chooses, and the chunk walk reads only chunk
 * headers and the start of the format chunk.
 */
#include "container/wavencode.h"

#include <QtEndian>
#include <cstdint>
#include <cstring>

#include "platform/errors.h"

namespace kessvane::container {

namespace {

constexpr quint16 FORMAT_PCM = 1;
constexpr quint16 FORMAT_EXTENSIBLE = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as it is laid out in a file.
constexpr unsigned char PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[noreturn]] void bad_wav(const QString& why) {
    throw platform::InvalidDataError(QStringLiteral("WAV ファイルとして読めません: %1").arg(why));
}

void put16(char* at, quint16 v) {
    qToLittleEndian(v, at);
}
void put32(char* at, quint32 v) {
    qToLittleEndian(v, at);
}
quint16 get16(const char* at) {
    return qFromLittleEndian<quint16>(at);
}
quint32 get32(const char* at) {
    return qFromLittleEndian<quint32>(at);
}

// Bytes per frame of a format chunk of `size` bytes at `at`; fails when it is not usable PCM.
qsizetype read_fmt(const char* at, quint32 size) {
    if (size < 16) bad_wav(QStringLiteral("fmt チャンクが短すぎます"));
    quint16 format = get16(at);
    if (format == FORMAT_EXTENSIBLE) {
        // The extensible format names its real encoding in a 16-byte identifier at offset 24,
        // hence the minimum of 24 + 16 = 40 bytes; the size test must come first.
        if (size < 40 || std::memcmp(at + 24, PCM_SUBFORMAT, sizeof PCM_SUBFORMAT) != 0) {
            bad_wav(QStringLiteral("PCM ではありません"));
        }
    } else if (format != FORMAT_PCM) {
        bad_wav(QStringLiteral("PCM ではありません"));
    }
    quint16 channels = get16(at + 2);
    // Bits per sample are rounded up to whole bytes: 12 bits take (12 + 7) / 8 = 2, and 24 bits
    // take 3.
    quint16 width = static_cast<quint16>((get16(at + 14) + 7) / 8);
    if (channels == 0) bad_wav(QStringLiteral("チャンネル数が 0 です"));
    if (width == 0) bad_wav(QStringLiteral("サンプル幅が 0 です"));
    return qsizetype{channels} * width;
}

}  // namespace

WavSamples wav_sample_range(qint64 file_size,
                            const std::function<bool(qint64, char*, qint64)>& read_at) {
    char riff[12];
    if (file_size < 12 || !read_at(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        bad_wav(QStringLiteral("RIFF/WAVE ではありません"));
    }
    qsizetype frame = 0;
    // Each pass moves at least 8 bytes forward, so the walk ends even when chunks declare a size
    // of zero. Unknown chunks are skipped by their declared size.
    for (qint64 pos = 12; pos + 8 <= file_size;) {
        char head[8];
        if (!read_at(pos, head, 8)) break;
        const quint32 size = get32(head + 4);
        const qint64 body = pos + 8, left = file_size - body;
        if (std::memcmp(head, "data", 4) == 0) {
            // A frame of 0 means no format chunk came first; the division below relies on this
            // check.
            if (frame == 0) bad_wav(QStringLiteral("fmt チャンクが data チャンクより後にあります"));
            // A trailing partial frame is dropped: 10 declared bytes with 4-byte frames give 10 /
            // 4 * 4 = 8. The declared figure is returned beside the length so that a caller can
            // tell when the file was cut short.
            const qint64 whole = qint64{size} / frame * frame;
            return {body, std::min(whole, left), whole};
        }
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (left < 16) bad_wav(QStringLiteral("fmt チャンクが途中で終わっています"));
            // read_fmt looks at no more than the extensible format's 40 bytes.
            char fmt[40] = {};
            const qint64 have = std::min<qint64>({qint64{size}, left, qint64{sizeof fmt}});
            if (!read_at(body, fmt, have))
                bad_wav(QStringLiteral("fmt チャンクが途中で終わっています"));
            frame = read_fmt(fmt, static_cast<quint32>(std::min<qint64>(size, left)));
        }
        pos = body + qint64{size} + (size & 1);  // chunks are padded to even sizes
    }
    bad_wav(QStringLiteral("data チャンクがありません"));
}

qsizetype samples_to_xz_bytes(QByteArrayView samples, char* out) {
    // floor(s / 256) + 128 mod 256 is the high byte with its top bit inverted.
    const qsizetype count = samples.size() / 2;
    auto* o = reinterpret_cast<unsigned char*>(out);
    const auto* in = reinterpret_cast<const unsigned char*>(samples.data());
    // The high byte 0xF0 gives back 0x70. Byte i is written after byte 2 * i + 1 is read, so out
    // may be the start of the sample buffer itself.
    for (qsizetype i = 0; i < count; ++i) o[i] = in[2 * i + 1] ^ 0x80;
    return count;
}

QByteArray wav_header(qsizetype xz_size, int sample_rate) {
    const qsizetype data_size = 2 * xz_size;
    // The RIFF size field holds 36 + data_size, the 36 being the header without its first 8 bytes.
    // That sum, not just the data size, has to fit in 32 bits.
    if (data_size > qsizetype{UINT32_MAX} - 36) {
        throw platform::Error(QStringLiteral("WAV ファイルに収まらない大きさです"));
    }
    QByteArray header(WAV_HEADER_SIZE, Qt::Uninitialized);
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, static_cast<quint32>(36 + data_size));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, FORMAT_PCM);
    put16(h + 22, 1);
    put32(h + 24, static_cast<quint32>(sample_rate));
    put32(h + 28, static_cast<quint32>(sample_rate) * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, static_cast<quint32>(data_size));
    return header;
}

void xz_bytes_to_samples(QByteArrayView xz, char* out) {
    // Sample (b - 128) * 256, low byte first: 0x00, then b with its top bit inverted.
    auto* o = reinterpret_cast<unsigned char*>(out);
    const auto* in = reinterpret_cast<const unsigned char*>(xz.data());
    // The byte 0x70 becomes 0x00 0xF0, the sample -4096 = (112 - 128) * 256. Output runs ahead of
    // input here, so the two buffers must not overlap.
    for (qsizetype i = 0; i < xz.size(); ++i) {
        o[2 * i] = 0x00;
        o[2 * i + 1] = in[i] ^ 0x80;
    }
}

}  // namespace kessvane::container
