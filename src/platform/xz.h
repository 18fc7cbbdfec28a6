#pragma once

#include <QByteArray>

namespace kessvane {

// One .xz stream, LZMA2 preset 6, CRC64.
QByteArray xz_compress(const QByteArray& data);

// Decodes one .xz or legacy .lzma stream (told apart by their first bytes); bytes after the
// end of that stream are ignored.
// Throws XzFormatError when the input is neither format, XzTruncatedError when the stream
// ends early (an empty input included), Error when it is damaged.
QByteArray xz_decompress(const QByteArray& data);

}  // namespace kessvane
