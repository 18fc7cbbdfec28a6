/*
 * Makes xz streams in two independent ways, piece by piece through XzWriter or in one liblzma
 * call, and decodes them with XzReader into one growing array.
 */
#include "support/whole_buffer_xz.h"

#include <lzma.h>

#include "platform/errors.h"
#include "platform/xz_errors.h"

namespace kessvane::test {

using platform::XzReader;
using platform::XzWriter;

QByteArray xz_compress_blocks(std::span<const XzBlock> blocks) {
    // Stored data grows by a few bytes per 64 KiB chunk: reserve once, never regrow.
    qsizetype bound = 4096;
    // A single piece of 1 MiB reserves 4096 + 1048576 + 1024 bytes.
    for (const XzBlock& b : blocks) bound += b.data.size() + b.data.size() / 1024;
    QByteArray out;
    out.reserve(bound);
    XzWriter writer([&out](QByteArrayView bytes) { out.append(bytes); });
    for (const XzBlock& b : blocks) {
        if (b.compress) {
            writer.compressed(b.data);
        } else {
            writer.stored(b.data);
        }
    }
    // The stream is complete only after this call, so the output must not be returned earlier.
    writer.finish();
    return out;
}

QByteArray xz_compress(const QByteArray& data) {
    QByteArray out(
        static_cast<qsizetype>(lzma_stream_buffer_bound(static_cast<size_t>(data.size()))),
        Qt::Uninitialized);
    // The encoder moves this on to the number of bytes written; the buffer, sized for the worst
    // case, is then cut to it.
    size_t pos = 0;
    lzma_ret ret = lzma_easy_buffer_encode(
        6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.constData()),
        static_cast<size_t>(data.size()), reinterpret_cast<uint8_t*>(out.data()), &pos,
        static_cast<size_t>(out.size()));
    if (ret != LZMA_OK) throw platform::Error(platform::xz_error_text(ret));
    out.truncate(static_cast<qsizetype>(pos));
    return out;
}

QByteArray xz_decompress(const QByteArray& data) {
    QByteArray out;
    auto append = [&out](QByteArrayView bytes) { out.append(bytes); };
    XzReader reader;
    // When feed already reports the end of the stream, finish is not needed; otherwise finish is
    // where input that stops early is noticed.
    if (!reader.feed(data, append)) reader.finish(append);
    return out;
}

}  // namespace kessvane::test
