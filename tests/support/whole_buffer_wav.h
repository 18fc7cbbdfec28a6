#pragma once

// The WAV form made and read whole in memory: an oracle beside the program's streaming
// writer and reader of .vqelwav files, and a quick way for tests to wrap payloads.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "container/wavencode.h"

namespace kessvane::test {

// The complete WAV file carrying the xz stream (preset 6) of `data`.
QByteArray binary_to_wav_bytes(const QByteArray& data,
                               int sample_rate = container::WAV_SAMPLE_RATE);

// The same file for bytes that are already one xz stream.
QByteArray xz_to_wav_bytes(QByteArrayView xz, int sample_rate = container::WAV_SAMPLE_RATE);

// The bytes carried by a WAV file. Throws InvalidDataError when it is no RIFF/WAVE PCM file or
// its sample bytes are odd in number, and Error with wav_decompress_failed_text() when the samples
// are no intact xz or .lzma stream (no samples at all included).
// Taken by value: a caller that moves its WAV bytes in lets them go before decompression.
QByteArray wav_bytes_to_binary(QByteArray wav_data);

// The decompression failure's text.
QString wav_decompress_failed_text();

}  // namespace kessvane::test
