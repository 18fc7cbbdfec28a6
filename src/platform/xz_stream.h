#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kessvane::platform {

class InputFile;

// Receives a stream's bytes in order, as they are produced.
using XzSink = std::function<void(QByteArrayView)>;

// Stored blocks hold at most this much; ciphertext is written in blocks of this size.
inline constexpr qsizetype XZ_STORED_BLOCK_SIZE = qsizetype{4} << 20;

// The decoder's memory limit: far above what any preset needs (preset 9 with its 64 MiB
// dictionary needs 65 MiB), and a stream that asks for more is refused, not obeyed.
inline constexpr quint64 XZ_DECODER_MEMLIMIT = quint64{128} << 20;

// A block of an .xz stream as its index records it.
struct XzBlockRecord {
    qint64 file_offset = 0;  // where the block starts in the file
    qint64 unpadded_size = 0;
    qint64 total_size = 0;  // with its padding
    qint64 uncompressed_offset = 0;
    qint64 uncompressed_size = 0;
};

// Writes one .xz stream (CRC64) piece by piece: stored blocks for data that cannot shrink,
// LZMA2 preset-6 blocks for the rest, then the index and the footer.
class XzWriter {
public:
    enum class Header { Write, AlreadyWritten };
    explicit XzWriter(XzSink sink, Header header = Header::Write);
    ~XzWriter();
    XzWriter(const XzWriter&) = delete;
    XzWriter& operator=(const XzWriter&) = delete;

    // `data` as stored blocks of at most XZ_STORED_BLOCK_SIZE bytes (none when empty).
    void stored(QByteArrayView data);
    // `data` as one compressed block (none when empty).
    void compressed(QByteArrayView data);
    // Records blocks that the caller copied into the stream byte for byte.
    void adopt(const std::vector<XzBlockRecord>& blocks);
    // The index and the footer; the stream is complete.
    void finish();

private:
    void block(QByteArrayView data, bool compress);
    void stored_block(QByteArrayView data);

    XzSink sink_;
    struct Index;
    std::unique_ptr<Index> index_;
    QByteArray scratch_;
};

// Decodes one .xz or legacy .lzma stream fed piece by piece; bytes after its end are not
// decoded (unused() counts those of the piece in which it ended).
class XzReader {
public:
    explicit XzReader(quint64 memlimit = XZ_DECODER_MEMLIMIT);
    ~XzReader();
    XzReader(const XzReader&) = delete;
    XzReader& operator=(const XzReader&) = delete;

    // Decodes `in`, handing the output to `out` in pieces. True once the stream has ended.
    // Throws XzFormatError when the input is neither format, Error when it is damaged.
    bool feed(QByteArrayView in, const XzSink& out);
    // Throws XzTruncatedError unless the stream has ended.
    void finish(const XzSink& out);
    // The same decoding, pulled: fills `out` with up to `capacity` decoded bytes, taking input
    // from `more` whenever the last piece is used up (an empty piece: the input has ended; the
    // pieces must stay valid until the next call). Returns 0 once the stream has ended. What
    // feed() and finish() would have handed over before a failure is returned first; the
    // failure is thrown by the next call.
    qsizetype decode(char* out, qsizetype capacity, const std::function<QByteArrayView()>& more);
    bool ended() const { return ended_; }
    // The bytes of the last piece fed that lie after the stream's end.
    qsizetype unused() const { return unused_; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    QByteArray buffer_;
    bool ended_ = false;
    bool input_ended_ = false;
    std::exception_ptr failure_;  // decode(): thrown by the call after the bytes before it
    qsizetype unused_ = 0;
};

// The blocks of `file` when it is exactly one .xz stream with CRC64 checks and nothing after
// it; nothing otherwise (a .lzma file, another check, padding, a damaged index).
std::optional<std::vector<XzBlockRecord>> xz_single_stream_blocks(InputFile& file);

}  // namespace kessvane::platform
