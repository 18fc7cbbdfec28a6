#pragma once

#include <QByteArray>
#include <QString>

namespace kessvane {

// Carries any byte string in a 16-bit mono PCM WAV file: the bytes are xz-compressed and each
// compressed byte b becomes the sample (b - 128) * 256.

inline constexpr int WAV_SAMPLE_RATE = 44100;

// The complete WAV file carrying the xz stream (preset 6) of `data`.
QByteArray binary_to_wav_bytes(const QByteArray& data, int sample_rate = WAV_SAMPLE_RATE);

// The same file for bytes that are already one xz stream (used when the caller compresses
// its own way, e.g. with stored blocks for ciphertext).
// Throws Error only when the samples would not fit the 32-bit sizes of the header.
QByteArray xz_to_wav_bytes(QByteArrayView xz, int sample_rate = WAV_SAMPLE_RATE);

// The bytes carried by a WAV file. Throws InvalidDataError when it is no RIFF/WAVE PCM file or
// its sample bytes are odd in number, and Error with wav_decompress_failed_text() when the samples
// are no intact xz or .lzma stream (no samples at all included).
QByteArray wav_bytes_to_binary(const QByteArray& wav_data);

// The decompression failure's text.
QString wav_decompress_failed_text();

}  // namespace kessvane
