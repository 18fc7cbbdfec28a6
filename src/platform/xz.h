#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <span>

#include "platform/xz_stream.h"

namespace kessvane::platform {

// One .xz stream, LZMA2 preset 6, CRC64.
QByteArray xz_compress(const QByteArray& data);

// One piece of the stream that xz_write_blocks writes: `data` is either compressed (LZMA2
// preset 6, one block) or stored as LZMA2 uncompressed chunks (blocks of at most
// XZ_STORED_BLOCK_SIZE bytes).
struct XzBlock {
    QByteArrayView data;
    bool compress = true;
};

// One .xz stream (CRC64) holding the pieces in order (empty pieces are left out). Storing data
// that cannot shrink, such as ciphertext, spares the encoder's match finder, which is slow on it
// and gains nothing; any xz reader decodes the result. Stored data is handed to `sink` a block at
// a time, so a large piece is never copied whole.
void xz_write_blocks(std::span<const XzBlock> blocks, const XzSink& sink);

// The same stream in memory.
QByteArray xz_compress_blocks(std::span<const XzBlock> blocks);

// Decodes one .xz or legacy .lzma stream (told apart by their first bytes); bytes after the
// end of that stream are ignored.
// Throws XzFormatError when the input is neither format, XzTruncatedError when the stream
// ends early (an empty input included), Error when it is damaged.
QByteArray xz_decompress(const QByteArray& data);

}  // namespace kessvane::platform
