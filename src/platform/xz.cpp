#include "xz.h"

#include "errors.h"

#include <lzma.h>

#include <algorithm>

namespace kessvane {

namespace {

constexpr std::uint32_t PRESET = 6;

QString lzma_text(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR: return QStringLiteral("xz: メモリが不足しています");
    case LZMA_FORMAT_ERROR: return QStringLiteral("xz: 入力形式が対応していません");
    case LZMA_OPTIONS_ERROR: return QStringLiteral("xz: 対応していない圧縮オプションです");
    case LZMA_DATA_ERROR: return QStringLiteral("xz: 圧縮データが壊れています");
    case LZMA_BUF_ERROR: return QStringLiteral("xz: 圧縮データが途中で終わっています");
    default: return QStringLiteral("xz: 内部エラー (%1)").arg(static_cast<int>(ret));
    }
}

}  // namespace

QByteArray xz_compress(const QByteArray& data) {
    QByteArray out(static_cast<qsizetype>(lzma_stream_buffer_bound(static_cast<size_t>(data.size()))),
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
    lzma_ret ret = lzma_auto_decoder(&strm, UINT64_MAX, 0);
    if (ret != LZMA_OK) throw Error(lzma_text(ret));
    struct Guard {
        lzma_stream* s;
        ~Guard() { lzma_end(s); }
    } guard{&strm};

    QByteArray out;
    out.resize(std::max<qsizetype>(4096, data.size() * 2));
    strm.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    strm.avail_in = static_cast<size_t>(data.size());
    strm.next_out = reinterpret_cast<uint8_t*>(out.data());
    strm.avail_out = static_cast<size_t>(out.size());

    for (;;) {
        ret = lzma_code(&strm, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) break;
        if (ret == LZMA_OK && strm.avail_out == 0) {
            qsizetype used = out.size();
            out.resize(used * 2);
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
    out.truncate(static_cast<qsizetype>(strm.total_out));
    return out;
}

}  // namespace kessvane
