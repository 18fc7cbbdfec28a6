#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <span>

namespace kessvane {

// One .xz stream, LZMA2 preset 6, CRC64.
QByteArray xz_compress(const QByteArray& data);

// One piece of the stream that xz_compress_blocks writes: `data` becomes one .xz block, either
// compressed (LZMA2 preset 6) or stored as LZMA2 uncompressed chunks.
struct XzBlock {
    QByteArrayView data;
    bool compress = true;
};

// One .xz stream (CRC64) holding the pieces in order, one block each (empty pieces are left
// out). Storing data that cannot shrink, such as ciphertext, spares the encoder's match finder,
// which is slow on it and gains nothing; any xz reader decodes the result.
QByteArray xz_compress_blocks(std::span<const XzBlock> blocks);

// Decodes one .xz or legacy .lzma stream (told apart by their first bytes); bytes after the
// end of that stream are ignored.
// Throws XzFormatError when the input is neither format, XzTruncatedError when the stream
// ends early (an empty input included), Error when it is damaged.
QByteArray xz_decompress(const QByteArray& data);

}  // namespace kessvane
