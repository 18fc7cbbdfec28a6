#pragma once

#include <QByteArray>
#include <QString>

namespace kessvane {

// Carries any byte string in a 16-bit mono PCM WAV file: the bytes are xz-compressed and each
// compressed byte b becomes the sample (b - 128) * 256.

inline constexpr int WAV_SAMPLE_RATE = 44100;
inline constexpr qsizetype WAV_HEADER_SIZE = 44;

// The complete WAV file carrying the xz stream (preset 6) of `data`.
QByteArray binary_to_wav_bytes(const QByteArray& data, int sample_rate = WAV_SAMPLE_RATE);

// The same file for bytes that are already one xz stream (used when the caller compresses
// its own way, e.g. with stored blocks for ciphertext).
QByteArray xz_to_wav_bytes(QByteArrayView xz, int sample_rate = WAV_SAMPLE_RATE);

// The 44-byte header of a WAV file carrying `xz_size` compressed bytes. Throws Error when the
// samples would not fit the 32-bit sizes of the header.
QByteArray wav_header(qsizetype xz_size, int sample_rate = WAV_SAMPLE_RATE);

// Maps compressed bytes to their samples: 2 * xz.size() bytes at `out`.
void xz_bytes_to_samples(QByteArrayView xz, char* out);

// The bytes carried by a WAV file. Throws InvalidDataError when it is no RIFF/WAVE PCM file or
// its sample bytes are odd in number, and Error with wav_decompress_failed_text() when the samples
// are no intact xz or .lzma stream (no samples at all included).
// Taken by value: a caller that moves its WAV bytes in lets them go before decompression.
QByteArray wav_bytes_to_binary(QByteArray wav_data);

// The decompression failure's text.
QString wav_decompress_failed_text();

}  // namespace kessvane
