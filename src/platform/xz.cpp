/*
 * Packs byte arrays into .xz streams and unpacks them again through liblzma. xz_write_blocks()
 * sends the stream to a sink in file order: header, blocks, index, footer. Each block adds its
 * sizes to a shared lzma_index while it is written, which is why the index can only be encoded
 * after the last block. xz_compress_blocks() collects the same output in memory, while
 * xz_compress() and xz_decompress() work on a whole buffer at once. Any liblzma failure surfaces
 * as an exception with a text from lzma_text().
 */
#include "xz.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "big_buffer.h"
#include "errors.h"

namespace kessvane {

namespace {

constexpr std::uint32_t PRESET = 6;

QString lzma_text(lzma_ret ret) {
    switch (ret) {
        case LZMA_MEM_ERROR:
            return QStringLiteral("xz: メモリが不足しています");
        case LZMA_FORMAT_ERROR:
            return QStringLiteral("xz: 入力形式が対応していません");
        case LZMA_OPTIONS_ERROR:
            return QStringLiteral("xz: 対応していない圧縮オプションです");
        case LZMA_DATA_ERROR:
            return QStringLiteral("xz: 圧縮データが壊れています");
        case LZMA_BUF_ERROR:
            return QStringLiteral("xz: 圧縮データが途中で終わっています");
        default:
            return QStringLiteral("xz: 内部エラー (%1)").arg(static_cast<int>(ret));
    }
}

// Treats every code but LZMA_OK as a failure, LZMA_STREAM_END included, so it suits the one-shot
// calls and not the lzma_code() loop in xz_decompress().
void require_ok(lzma_ret ret) {
    if (ret != LZMA_OK) throw Error(lzma_text(ret));
}

uint8_t* bytes(QByteArray& a) {
    return reinterpret_cast<uint8_t*>(a.data());
}
const uint8_t* bytes(QByteArrayView a) {
    return reinterpret_cast<const uint8_t*>(a.data());
}

using Index = std::unique_ptr<lzma_index, void (*)(lzma_index*)>;

// Encodes one block into `scratch`, hands it to `sink` and records it in `index`.
void write_block(QByteArrayView data, bool compress, QByteArray& scratch, lzma_index* index,
                 const XzSink& sink) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, PRESET)) throw Error(lzma_text(LZMA_OPTIONS_ERROR));
    // The filter list has no length field; the LZMA_VLI_UNKNOWN entry ends it. `options` must
    // outlive the encode call because the list only points to it.
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_block block{};
    block.version = 0;
    block.check = LZMA_CHECK_CRC64;
    block.filters = filters;
    const auto size = static_cast<size_t>(data.size());
    const auto bound = static_cast<qsizetype>(lzma_block_buffer_bound(size));
    // Grows and never shrinks here, so blocks of similar size share one allocation. The bound
    // covers data that does not compress, so the encoder does not run out of room.
    if (scratch.size() < bound) scratch.resize(bound);
    size_t pos = 0;
    const auto limit = static_cast<size_t>(scratch.size());
    require_ok(compress ? lzma_block_buffer_encode(&block, nullptr, bytes(data), size,
                                                   bytes(scratch), &pos, limit)
                        : lzma_block_uncomp_encode(&block, bytes(data), size, bytes(scratch), &pos,
                                                   limit));
    // Must follow the encoding: the encoder fills in the header and compressed sizes in `block`
    // from which the unpadded size is computed.
    require_ok(lzma_index_append(index, nullptr, lzma_block_unpadded_size(&block),
                                 block.uncompressed_size));
    // The view points into `scratch`, which the next block overwrites, so the sink has to use or
    // copy the bytes before it returns.
    sink(QByteArrayView(scratch).first(static_cast<qsizetype>(pos)));
}

// A compressed piece becomes one block whatever its size; a stored one is cut up. With 4 MiB
// blocks, 10 MiB of stored data gives blocks of 4, 4 and 2 MiB, each with its own index entry.
void write_piece(const XzBlock& piece, QByteArray& scratch, lzma_index* index, const XzSink& sink) {
    if (piece.compress) {
        write_block(piece.data, true, scratch, index, sink);
        return;
    }
    for (qsizetype at = 0; at < piece.data.size(); at += XZ_STORED_BLOCK_SIZE) {
        const qsizetype n = std::min(XZ_STORED_BLOCK_SIZE, piece.data.size() - at);
        write_block(piece.data.sliced(at, n), false, scratch, index, sink);
    }
}

}  // namespace

void xz_write_blocks(std::span<const XzBlock> blocks, const XzSink& sink) {
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC64;
    uint8_t frame[LZMA_STREAM_HEADER_SIZE];
    require_ok(lzma_stream_header_encode(&flags, frame));
    sink(QByteArrayView(frame, LZMA_STREAM_HEADER_SIZE));

    // Owned by a smart pointer because the sink and require_ok() may throw before the end is
    // reached.
    Index index(lzma_index_init(nullptr), [](lzma_index* i) { lzma_index_end(i, nullptr); });
    if (!index) throw Error(lzma_text(LZMA_MEM_ERROR));
    QByteArray scratch;  // one block's encoding at a time, reused
    for (const XzBlock& b : blocks) {
        if (!b.data.isEmpty()) write_piece(b, scratch, index.get(), sink);
    }

    // The footer records the size of the index so that a reader can find it from the end of the
    // file. It has to be set before the footer is encoded, and after the last block, since each
    // block enlarges the index.
    flags.backward_size = lzma_index_size(index.get());
    // Resized to the exact index size, because the whole of `scratch` goes to the sink below,
    // leftover block bytes included if it were longer.
    scratch.resize(static_cast<qsizetype>(flags.backward_size));
    size_t pos = 0;
    require_ok(lzma_index_buffer_encode(index.get(), bytes(scratch), &pos,
                                        static_cast<size_t>(scratch.size())));
    sink(scratch);
    require_ok(lzma_stream_footer_encode(&flags, frame));
    sink(QByteArrayView(frame, LZMA_STREAM_HEADER_SIZE));
}

QByteArray xz_compress_blocks(std::span<const XzBlock> blocks) {
    // Stored data grows by a few bytes per 64 KiB chunk: reserve once, never regrow.
    qsizetype bound = 4096;
    // For a 4 MiB stored piece this adds 4096 bytes, while its 64 chunks need 3 header bytes each,
    // 192 in total; the fixed 4096 covers the frame and small pieces.
    for (const XzBlock& b : blocks) bound += b.data.size() + b.data.size() / 1024;
    QByteArray out;
    out.reserve(bound);
    xz_write_blocks(blocks, [&out](QByteArrayView bytes) { out.append(bytes); });
    return out;
}

QByteArray xz_compress(const QByteArray& data) {
    QByteArray out(
        static_cast<qsizetype>(lzma_stream_buffer_bound(static_cast<size_t>(data.size()))),
        Qt::Uninitialized);
    size_t pos = 0;
    lzma_ret ret = lzma_easy_buffer_encode(
        PRESET, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.constData()),
        static_cast<size_t>(data.size()), reinterpret_cast<uint8_t*>(out.data()), &pos,
        static_cast<size_t>(out.size()));
    if (ret != LZMA_OK) throw Error(lzma_text(ret));
    out.truncate(static_cast<qsizetype>(pos));
    return out;
}

QByteArray xz_decompress(const QByteArray& data) {
    lzma_stream strm = LZMA_STREAM_INIT;
    // Without the flag for concatenated streams, the decoder reports the end after the first
    // stream and leaves later bytes unread.
    lzma_ret ret = lzma_auto_decoder(&strm, UINT64_MAX, 0);
    if (ret != LZMA_OK) throw Error(lzma_text(ret));
    struct Guard {
        lzma_stream* s;
        ~Guard() { lzma_end(s); }
    } guard{&strm};

    QByteArray out;
    // The first guess is twice the input, with a floor of 4096 so that an empty input still gets a
    // buffer that doubling can enlarge.
    out.resize(std::max<qsizetype>(4096, data.size() * 2));
    advise_huge_pages(out);
    strm.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    strm.avail_in = static_cast<size_t>(data.size());
    strm.next_out = reinterpret_cast<uint8_t*>(out.data());
    strm.avail_out = static_cast<size_t>(out.size());

    for (;;) {
        // LZMA_FINISH from the first call on, since the whole input is already present.
        ret = lzma_code(&strm, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) break;
        // A full buffer is tested before exhausted input: the decoder may have taken all input and
        // still hold output, which must not pass for truncation.
        if (ret == LZMA_OK && strm.avail_out == 0) {
            qsizetype used = out.size();
            out.resize(used * 2);
            // resize() may move the data, so the output pointer is rebuilt from the new start plus
            // the bytes already written.
            strm.next_out = reinterpret_cast<uint8_t*>(out.data()) + used;
            strm.avail_out = static_cast<size_t>(out.size() - used);
            continue;
        }
        if (ret == LZMA_FORMAT_ERROR) throw XzFormatError(lzma_text(ret));
        if (ret == LZMA_BUF_ERROR || (ret == LZMA_OK && strm.avail_in == 0)) {
            throw XzTruncatedError(lzma_text(LZMA_BUF_ERROR));
        }
        throw Error(lzma_text(ret));
    }
    // The buffer is usually larger than the result; total_out is the count of bytes really
    // decoded.
    out.truncate(static_cast<qsizetype>(strm.total_out));
    return out;
}

}  // namespace kessvane
