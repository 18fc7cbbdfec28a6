#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace kessvane::container {

// Carries any byte string in a 16-bit mono PCM WAV file: the bytes are xz-compressed and each
// compressed byte b becomes the sample (b - 128) * 256.

inline constexpr int WAV_SAMPLE_RATE = 44100;
inline constexpr qsizetype WAV_HEADER_SIZE = 44;

// The 44-byte header of a WAV file carrying `xz_size` compressed bytes. Throws Error when the
// samples would not fit the 32-bit sizes of the header.
QByteArray wav_header(qsizetype xz_size, int sample_rate = WAV_SAMPLE_RATE);

// Maps compressed bytes to their samples: 2 * xz.size() bytes at `out`.
void xz_bytes_to_samples(QByteArrayView xz, char* out);

// Where the sample bytes of a WAV file lie: whole frames as the data chunk declares them, or
// what the file still holds.
struct WavSamples {
    qint64 offset = 0;
    qint64 length = 0;
    qint64 declared = 0;  // whole frames as the data chunk declares them
};
// Reads the chunk headers through `read_at` (exactly `n` bytes at `at`, false past the end).
// Throws InvalidDataError when it is no RIFF/WAVE PCM file.
WavSamples wav_sample_range(qint64 file_size,
                            const std::function<bool(qint64 at, char* into, qint64 n)>& read_at);

// The compressed bytes carried by `samples` (an even number of sample bytes): writes
// samples.size() / 2 bytes at `out` and returns their number.
qsizetype samples_to_xz_bytes(QByteArrayView samples, char* out);

}  // namespace kessvane::container
