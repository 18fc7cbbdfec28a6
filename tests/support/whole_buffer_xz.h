#pragma once

// xz streams built and read whole in memory: an oracle beside the program's streaming
// writer and reader, and a quick way for tests to make and open payloads.

#include <QByteArray>
#include <QByteArrayView>
#include <span>

#include "platform/xz_stream.h"

namespace kessvane::test {

// One .xz stream, LZMA2 preset 6, CRC64, made by liblzma's one-shot encoder (not by XzWriter).
QByteArray xz_compress(const QByteArray& data);

// One piece of the stream that xz_compress_blocks writes: `data` is either compressed (LZMA2
// preset 6, one block) or stored as LZMA2 uncompressed chunks (blocks of at most
// platform::XZ_STORED_BLOCK_SIZE bytes).
struct XzBlock {
    QByteArrayView data;
    bool compress = true;
};

// One .xz stream (CRC64) holding the pieces in order (empty pieces are left out), written by
// XzWriter as the containers are.
QByteArray xz_compress_blocks(std::span<const XzBlock> blocks);

// Decodes one .xz or legacy .lzma stream (told apart by their first bytes) with XzReader; bytes
// after the end of that stream are ignored.
// Throws XzFormatError when the input is neither format, XzTruncatedError when the stream
// ends early (an empty input included), Error when it is damaged.
QByteArray xz_decompress(const QByteArray& data);

}  // namespace kessvane::test
