/*
 * Writes and reads .xz streams piece by piece, so that large data need not sit in memory as a
 * whole. XzWriter passes header, blocks, index and footer to a sink and collects block sizes in an
 * index that finish() writes last. XzReader keeps one liblzma decoder across calls and offers it
 * in two ways: pushed, with feed() and a closing finish(), or pulled, with decode() into the
 * caller's memory. xz_single_stream_blocks() reads an existing file's index without decoding its
 * blocks, and adopt() takes such records into a new writer's index.
 */
#include "platform/xz_stream.h"

#include <lzma.h>

#include <algorithm>
#include <utility>

#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/xz_errors.h"

namespace kessvane::platform {

namespace {

constexpr std::uint32_t PRESET = 6;
// The most output that one lzma_code() call may produce, in the pushed and the pulled decoding
// alike. Keeping the two equal makes them lose the same bytes when a call fails.
constexpr qsizetype DECODE_BUFFER = qsizetype{1} << 20;

void require_ok(lzma_ret ret) {
    if (ret != LZMA_OK) throw Error(xz_error_text(ret));
}

uint8_t* bytes(QByteArray& a) {
    return reinterpret_cast<uint8_t*>(a.data());
}
const uint8_t* bytes(QByteArrayView a) {
    return reinterpret_cast<const uint8_t*>(a.data());
}

// Header and footer must agree on version and check, or a reader rejects the stream, so both are
// built from here. finish() adds the backward size that only the footer carries.
lzma_stream_flags crc64_flags() {
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC64;
    return flags;
}

}  // namespace

// Takes a plain int so that a caller needs no liblzma header for the declaration.
QString xz_error_text(int code) {
    // Said to whoever holds the file: what became of it and what may have caused it, not
    // the name of the compression layer that found out.
    switch (static_cast<lzma_ret>(code)) {
        case LZMA_MEM_ERROR:
            return QStringLiteral("メモリが足りません");
        case LZMA_MEMLIMIT_ERROR:
            return QStringLiteral("展開に必要なメモリが上限を超えています");
        case LZMA_FORMAT_ERROR:
            return QStringLiteral("パスワードで暗号化したファイルの形式ではありません");
        case LZMA_OPTIONS_ERROR:
            return QStringLiteral("このプログラムが対応していない方式で圧縮されています");
        case LZMA_DATA_ERROR:
            return QStringLiteral(
                "ファイルが壊れています（中身が書き込まれたときと一致しません。コピーや"
                "転送の途中で変わった可能性があります）");
        case LZMA_BUF_ERROR:
            return QStringLiteral(
                "ファイルが途中で切れています（コピーや転送が最後まで済んでいない可能性が"
                "あります）");
        default:
            return QStringLiteral("圧縮データを扱えませんでした（内部エラー %1）").arg(code);
    }
}

// The allocation may fail and leave `index` null; the XzWriter constructor tests for that before
// anything uses it.
struct XzWriter::Index {
    lzma_index* index = lzma_index_init(nullptr);
    ~Index() { lzma_index_end(index, nullptr); }
};

// With Header::AlreadyWritten nothing reaches the sink here: the caller has put the stream header
// in place, and the first bytes sent are those of a block or of the index. That header must name
// CRC64, as the footer from finish() does.
XzWriter::XzWriter(XzSink sink, Header header)
    : sink_(std::move(sink)), index_(std::make_unique<Index>()) {
    if (!index_->index) throw Error(xz_error_text(LZMA_MEM_ERROR));
    if (header == Header::Write) {
        lzma_stream_flags flags = crc64_flags();
        uint8_t frame[LZMA_STREAM_HEADER_SIZE];
        require_ok(lzma_stream_header_encode(&flags, frame));
        sink_(QByteArrayView(frame, LZMA_STREAM_HEADER_SIZE));
    }
}

// Defined here, where Index is a complete type, because the unique_ptr has to destroy it. The
// stream is not completed on destruction; only finish() does that.
XzWriter::~XzWriter() = default;

// Encodes the data as a single block into `scratch_`, sends it on and records it. The view given
// to the sink is valid only until the next call reuses `scratch_`.
void XzWriter::block(QByteArrayView data, bool compress) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, PRESET)) throw Error(xz_error_text(LZMA_OPTIONS_ERROR));
    // A dictionary larger than the data finds nothing more and costs memory (the match finder's
    // tables grow with it), in every thread that compresses: as large as the data, no larger.
    std::uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < options.dict_size && dict < static_cast<std::uint64_t>(data.size())) dict *= 2;
    // For 1,000,000 bytes the doubling goes from 4096 up to 1,048,576, the first power of two that
    // covers them. Larger data stops at the preset's own size.
    options.dict_size = dict;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_block block{};
    block.version = 0;
    block.check = LZMA_CHECK_CRC64;
    block.filters = filters;
    const auto size = static_cast<size_t>(data.size());
    const auto bound = static_cast<qsizetype>(lzma_block_buffer_bound(size));
    if (scratch_.size() < bound) scratch_.resize(bound);
    size_t pos = 0;
    const auto limit = static_cast<size_t>(scratch_.size());
    require_ok(compress ? lzma_block_buffer_encode(&block, nullptr, bytes(data), size,
                                                   bytes(scratch_), &pos, limit)
                        : lzma_block_uncomp_encode(&block, bytes(data), size, bytes(scratch_), &pos,
                                                   limit));
    require_ok(lzma_index_append(index_->index, nullptr, lzma_block_unpadded_size(&block),
                                 block.uncompressed_size));
    sink_(QByteArrayView(scratch_).first(static_cast<qsizetype>(pos)));
}

void XzWriter::stored_block(QByteArrayView data) {
    // The bytes lzma_block_uncomp_encode() makes, handed on piece by piece instead of copied
    // into one buffer first: the block header, LZMA2 chunks of at most 64 KiB that each carry
    // a 3-byte header (the first resets the dictionary), the end marker, the padding to four
    // bytes, and the CRC64 of the data.
    constexpr qsizetype LZMA2_CHUNK = qsizetype{1} << 16;
    // Rounds up, so 100,000 bytes make 2 chunks: 65,536 and 34,464. The data must not be empty,
    // which the loop in stored() ensures.
    const qsizetype chunks = (data.size() + LZMA2_CHUNK - 1) / LZMA2_CHUNK;
    lzma_options_lzma options{};
    // Stored chunks contain no back references, so the smallest dictionary is enough and spares
    // the reader memory.
    options.dict_size = LZMA_DICT_SIZE_MIN;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_block block{};
    block.version = 0;
    block.check = LZMA_CHECK_CRC64;
    block.filters = filters;
    // Both sizes are known before any data is sent, so they can go into the block header. For
    // 100,000 bytes the compressed size is 100,000 + 3 * 2 + 1 = 100,007; it has to match exactly
    // what the loop and the end marker emit.
    block.compressed_size = static_cast<lzma_vli>(data.size() + 3 * chunks + 1);
    block.uncompressed_size = static_cast<lzma_vli>(data.size());
    // The header stores its own size, so this has to run before the header is encoded, and after
    // the sizes and filters it depends on are set.
    require_ok(lzma_block_header_size(&block));
    uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
    require_ok(lzma_block_header_encode(&block, header));
    sink_(QByteArrayView(header, block.header_size));
    uint64_t crc = 0;
    for (qsizetype i = 0; i < chunks; ++i) {
        const QByteArrayView piece =
            data.sliced(i * LZMA2_CHUNK, std::min(LZMA2_CHUNK, data.size() - i * LZMA2_CHUNK));
        // LZMA2 stores a chunk's size minus one in two bytes, high byte first. That is how 65,536
        // fits, as FF FF; 34,464 becomes 34,463, or 86 9F.
        const auto last = static_cast<unsigned>(piece.size() - 1);
        const char chunk_header[] = {static_cast<char>(i == 0 ? 0x01 : 0x02),
                                     static_cast<char>(last >> 8), static_cast<char>(last & 0xFF)};
        sink_(QByteArrayView(chunk_header, sizeof chunk_header));
        sink_(piece);
        // The previous result is passed back in, so after the last chunk `crc` covers the data of
        // the whole block, without the chunk headers.
        crc = lzma_crc64(bytes(piece), static_cast<size_t>(piece.size()), crc);
    }
    char tail[1 + 3 + 8] = {};  // end marker, padding, check
    // Starts at 1 for the end marker, which is already counted in compressed_size and therefore
    // subtracted below. With 100,007 bytes one zero is added to reach 100,008, a multiple of four,
    // and tail_size becomes 2. The array's zero fill supplies both marker and padding.
    qsizetype tail_size = 1;
    while ((block.compressed_size + static_cast<lzma_vli>(tail_size - 1)) % 4 != 0) ++tail_size;
    // The check is stored low byte first, whatever the byte order of the machine.
    for (int b = 0; b < 8; ++b) tail[tail_size++] = static_cast<char>((crc >> (8 * b)) & 0xFF);
    sink_(QByteArrayView(tail, tail_size));
    // The index wants the size without padding: header, compressed data and check. liblzma derives
    // the padding from it when it computes offsets.
    require_ok(lzma_index_append(index_->index, nullptr, lzma_block_unpadded_size(&block),
                                 block.uncompressed_size));
}

// 9 MiB become blocks of 4, 4 and 1 MiB. Each slice is a complete block with its own header, check
// and index entry.
void XzWriter::stored(QByteArrayView data) {
    for (qsizetype at = 0; at < data.size(); at += XZ_STORED_BLOCK_SIZE) {
        stored_block(data.sliced(at, std::min(XZ_STORED_BLOCK_SIZE, data.size() - at)));
    }
}

void XzWriter::compressed(QByteArrayView data) {
    if (!data.isEmpty()) block(data, true);
}

// Sends nothing to the sink. The index holds only sizes, and readers add them up to locate blocks,
// so the records must be given in the order in which the blocks lie in the stream, and before any
// block written after them. The offsets in the records are not used.
void XzWriter::adopt(const std::vector<XzBlockRecord>& blocks) {
    for (const XzBlockRecord& b : blocks) {
        require_ok(lzma_index_append(index_->index, nullptr, static_cast<lzma_vli>(b.unpadded_size),
                                     static_cast<lzma_vli>(b.uncompressed_size)));
    }
}

// Call once, after the last block: a block sent later would lie behind the footer and be absent
// from the index. The index size is taken first because both the buffer and the footer depend on
// it.
void XzWriter::finish() {
    lzma_stream_flags flags = crc64_flags();
    flags.backward_size = lzma_index_size(index_->index);
    QByteArray out(static_cast<qsizetype>(flags.backward_size), Qt::Uninitialized);
    size_t pos = 0;
    require_ok(
        lzma_index_buffer_encode(index_->index, bytes(out), &pos, static_cast<size_t>(out.size())));
    sink_(out);
    uint8_t frame[LZMA_STREAM_HEADER_SIZE];
    require_ok(lzma_stream_footer_encode(&flags, frame));
    sink_(QByteArrayView(frame, LZMA_STREAM_HEADER_SIZE));
}

// Frees the decoder's memory on destruction, also when the XzReader constructor throws, since the
// member already exists by then.
struct XzReader::Stream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&s); }
};

XzReader::XzReader(quint64 memlimit) : stream_(std::make_unique<Stream>()) {
    // The last argument leaves out support for concatenated streams, so decoding ends with the
    // first stream. A stream that needs more memory than the limit makes lzma_code() return an
    // error.
    require_ok(lzma_auto_decoder(&stream_->s, memlimit, 0));
}

XzReader::~XzReader() = default;

namespace {

// Sorts decoder errors into exception types that callers can tell apart. Running out of memory
// says nothing about the file, so it stays a plain Error; codes not named here, the memory limit
// among them, become XzDataError.
[[noreturn]] void decode_failed(lzma_ret ret) {
    if (ret == LZMA_FORMAT_ERROR) throw XzFormatError(xz_error_text(ret));
    if (ret == LZMA_BUF_ERROR) throw XzTruncatedError(xz_error_text(ret));
    if (ret == LZMA_MEM_ERROR) throw Error(xz_error_text(ret));
    throw XzDataError(xz_error_text(ret));
}

}  // namespace

// Once the stream has ended, further input is ignored and unused() keeps the value from the piece
// in which it ended.
bool XzReader::feed(QByteArrayView in, const XzSink& out) {
    if (ended_) return true;
    // Only the pushed decoding passes through a buffer of its own (decode() has the caller's).
    if (buffer_.isEmpty()) buffer_.resize(DECODE_BUFFER);
    lzma_stream& s = stream_->s;
    s.next_in = bytes(in);
    s.avail_in = static_cast<size_t>(in.size());
    // Stops when the input is used up, even if the decoder still holds output because the buffer
    // filled at that moment. The next feed() with data, or finish(), brings that output out.
    while (s.avail_in > 0) {
        s.next_out = bytes(buffer_);
        s.avail_out = static_cast<size_t>(buffer_.size());
        const lzma_ret ret = lzma_code(&s, LZMA_RUN);
        const auto produced = static_cast<qsizetype>(buffer_.size() - s.avail_out);
        // Tested before the output is handed on, so what the failing call produced is dropped.
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) decode_failed(ret);
        if (produced > 0) out(QByteArrayView(buffer_).first(produced));
        if (ret == LZMA_STREAM_END) {
            ended_ = true;
            unused_ = static_cast<qsizetype>(s.avail_in);
            return true;
        }
    }
    return false;
}

// Drains what the decoder still holds, then insists on a proper end. Does no decoding when feed()
// has already reached it.
void XzReader::finish(const XzSink& out) {
    if (buffer_.isEmpty()) buffer_.resize(DECODE_BUFFER);
    lzma_stream& s = stream_->s;
    s.next_in = nullptr;
    s.avail_in = 0;
    while (!ended_) {
        s.next_out = bytes(buffer_);
        s.avail_out = static_cast<size_t>(buffer_.size());
        const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
        const auto produced = static_cast<qsizetype>(buffer_.size() - s.avail_out);
        // Handed on before the result is judged, so a truncated stream still yields its last
        // decodable bytes ahead of the exception.
        if (produced > 0) out(QByteArrayView(buffer_).first(produced));
        if (ret == LZMA_STREAM_END) {
            ended_ = true;
        } else if (ret == LZMA_BUF_ERROR || (ret == LZMA_OK && produced == 0)) {
            throw XzTruncatedError(xz_error_text(LZMA_BUF_ERROR));
        } else if (ret != LZMA_OK) {
            decode_failed(ret);
        }
    }
}

qsizetype XzReader::decode(char* out, qsizetype capacity,
                           const std::function<QByteArrayView()>& more) {
    // Throws the failure that the previous call held back. The exchange clears it, so it is thrown
    // once.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    lzma_stream& s = stream_->s;
    qsizetype done = 0;
    while (!ended_ && done < capacity) {
        // Input left from an earlier call is used up first, through the pointer kept in the
        // stream. After an empty piece `more` is not asked again.
        if (s.avail_in == 0 && !input_ended_) {
            const QByteArrayView in = more();
            s.next_in = bytes(in);
            s.avail_in = static_cast<size_t>(in.size());
            input_ended_ = in.isEmpty();
        }
        // As feed() and finish() do: at most DECODE_BUFFER a call, whose output is lost when it
        // fails before its input has ended, and kept when it fails at the end of the input.
        const lzma_action action = input_ended_ ? LZMA_FINISH : LZMA_RUN;
        s.next_out = reinterpret_cast<uint8_t*>(out + done);
        s.avail_out = static_cast<size_t>(std::min(DECODE_BUFFER, capacity - done));
        // lzma_code() lowers avail_out, so the starting value is kept to work out how much was
        // produced.
        const size_t room = s.avail_out;
        const lzma_ret ret = lzma_code(&s, action);
        const auto produced = static_cast<qsizetype>(room - s.avail_out);
        try {
            if (ret == LZMA_STREAM_END) {
                ended_ = true;
                unused_ = static_cast<qsizetype>(s.avail_in);
            } else if (action == LZMA_FINISH &&
                       (ret == LZMA_BUF_ERROR || (ret == LZMA_OK && produced == 0))) {
                throw XzTruncatedError(xz_error_text(LZMA_BUF_ERROR));
            } else if (ret != LZMA_OK) {
                decode_failed(ret);
            }
        } catch (...) {
            // If 1 MiB is done and the next call fails after 5,000 bytes, 1 MiB is kept while
            // input was still coming, and 1 MiB plus 5,000 once it had ended. With nothing to keep
            // the exception goes out at once, because returning 0 would read as the end of the
            // stream.
            const qsizetype kept = done + (action == LZMA_FINISH ? produced : 0);
            if (kept == 0) throw;
            failure_ = std::current_exception();
            return kept;
        }
        done += produced;
    }
    return done;
}

// Works from the two ends of the file: header, footer, then the index that the footer points to.
// The blocks' contents are not read, so damage inside them goes unnoticed here. A stream without
// blocks gives an empty vector, which differs from nullopt.
std::optional<std::vector<XzBlockRecord>> xz_single_stream_blocks(InputFile& file) {
    const qint64 size = file.size();
    if (size < 2 * LZMA_STREAM_HEADER_SIZE) return std::nullopt;
    uint8_t head[LZMA_STREAM_HEADER_SIZE];
    uint8_t foot[LZMA_STREAM_HEADER_SIZE];
    // The footer is expected in the very last 12 bytes, so anything appended to the stream makes
    // the decoding below fail.
    if (!file.read_at(0, reinterpret_cast<char*>(head), sizeof head) ||
        !file.read_at(size - LZMA_STREAM_HEADER_SIZE, reinterpret_cast<char*>(foot), sizeof foot)) {
        return std::nullopt;
    }
    lzma_stream_flags header_flags, footer_flags;
    if (lzma_stream_header_decode(&header_flags, head) != LZMA_OK ||
        lzma_stream_footer_decode(&footer_flags, foot) != LZMA_OK ||
        lzma_stream_flags_compare(&header_flags, &footer_flags) != LZMA_OK ||
        header_flags.check != LZMA_CHECK_CRC64) {
        return std::nullopt;
    }
    const auto index_size = static_cast<qint64>(footer_flags.backward_size);
    // The size comes from the file, so it is checked before memory is allocated for it: the index
    // must fit between header and footer and may take at most 64 MiB.
    if (index_size > size - 2 * LZMA_STREAM_HEADER_SIZE || index_size > (qint64{64} << 20)) {
        return std::nullopt;
    }
    QByteArray raw(static_cast<qsizetype>(index_size), Qt::Uninitialized);
    if (!file.read_at(size - LZMA_STREAM_HEADER_SIZE - index_size, raw.data(), index_size)) {
        return std::nullopt;
    }
    lzma_index* index = nullptr;
    // A variable and not the constant itself, because liblzma takes the limit by pointer and may
    // write the needed amount back.
    uint64_t memlimit = XZ_DECODER_MEMLIMIT;
    size_t pos = 0;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, bytes(raw), &pos,
                                 static_cast<size_t>(raw.size())) != LZMA_OK) {
        return std::nullopt;
    }
    // Takes ownership only after a successful decode; from here on every return frees the index.
    std::unique_ptr<lzma_index, void (*)(lzma_index*)> owned(
        index, [](lzma_index* i) { lzma_index_end(i, nullptr); });
    // The size that the index implies must equal the file's. With two streams in a row, the last
    // footer and index describe only the second one, the sum comes out too small, and the file is
    // turned down.
    if (pos != static_cast<size_t>(raw.size()) ||
        static_cast<qint64>(lzma_index_file_size(index)) != size) {
        return std::nullopt;
    }
    std::vector<XzBlockRecord> blocks;
    lzma_index_iter iter;
    lzma_index_iter_init(&iter, index);
    // lzma_index_iter_next() returns true when there is nothing left, hence the negation.
    while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
        // liblzma computes the offsets by summing the sizes before each block, so the first block
        // starts at 12, right after the stream header.
        blocks.push_back({static_cast<qint64>(iter.block.compressed_file_offset),
                          static_cast<qint64>(iter.block.unpadded_size),
                          static_cast<qint64>(iter.block.total_size),
                          static_cast<qint64>(iter.block.uncompressed_file_offset),
                          static_cast<qint64>(iter.block.uncompressed_size)});
    }
    return blocks;
}

}  // namespace kessvane::platform
