#include "container/payload_stream.h"

#include "container/blockchain.h"
#include "container/container_reader.h"
#include "container/held_tail.h"
#include "container/wavencode.h"
#include "platform/chunk_pipeline.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "platform/xz_stream.h"

namespace kessvane::container {

namespace {

constexpr qsizetype READ_SIZE = qsizetype{1} << 20;
// The payload goes on in pieces of this size, at most PIPELINE_DEPTH of them at once.
constexpr qsizetype PAYLOAD_CHUNK = qsizetype{4} << 20;
constexpr int PIPELINE_DEPTH = 3;
const QByteArrayView MARKER(BLOCKCHAIN_HEADER, BLOCKCHAIN_HEADER_SIZE);

}  // namespace

void PayloadSplitter::emit_part(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    part_bytes_ += bytes.size();
    part_(bytes);
}

void PayloadSplitter::take_chain(QByteArrayView bytes) {
    if (chain_.size() + bytes.size() > MAX_CHAIN_TEXT_BYTES) {
        throw ChainError(
            QStringLiteral("ブロックチェーンデータが不正です: 大きすぎます（上限 %1 MiB）")
                .arg(MAX_CHAIN_TEXT_BYTES >> 20));
    }
    chain_.append(bytes);
}

void PayloadSplitter::feed(QByteArrayView bytes) {
    if (found()) {
        take_chain(bytes);
        return;
    }
    // A marker that starts in the held tail and ends in this piece.
    const QByteArray joint =
        tail_ + bytes.first(std::min(bytes.size(), MARKER.size() - 1)).toByteArray();
    qsizetype at = joint.indexOf(MARKER);
    if (at >= 0 && at < tail_.size()) {
        emit_part(QByteArrayView(tail_).first(at));
        marker_at_ = part_bytes_;
        const qsizetype used = at + MARKER.size() - tail_.size();
        tail_.clear();
        take_chain(bytes.sliced(used));
        return;
    }
    at = bytes.indexOf(MARKER);
    if (at >= 0) {
        emit_part(tail_);
        tail_.clear();
        emit_part(bytes.first(at));
        marker_at_ = part_bytes_;
        take_chain(bytes.sliced(at + MARKER.size()));
        return;
    }
    // No marker yet: everything but the last bytes that could begin one is part.
    pass_all_but_tail(tail_, bytes, MARKER.size() - 1,
                      [this](QByteArrayView part) { emit_part(part); });
}

namespace {

// A container is one xz stream and nothing after it. Bytes after the stream would be read by
// no reader here, yet could pose as the end of the file to anything that looks at the file
// from its end (the write-back's fast path reads the index there): they make it damaged.
void refuse_trailing_data(platform::InputFile& file, const platform::XzReader& reader,
                          qint64 read_so_far) {
    const qint64 trailing = reader.unused() + (file.size() - read_so_far);
    if (trailing > 0) {
        throw platform::XzDataError(
            QStringLiteral("xz ストリームの後ろに余分なデータがあります（%1 バイト）")
                .arg(trailing));
    }
}

void read_xz_file(platform::InputFile& file, const platform::Work& work,
                  const platform::XzSink& payload) {
    platform::XzReader reader;
    QByteArray input(READ_SIZE, Qt::Uninitialized);
    qint64 read_so_far = 0;
    const auto more = [&]() -> QByteArrayView {
        const qint64 n = file.read(input.data(), input.size());
        read_so_far += n;
        work.advance(n);
        return QByteArrayView(input.constData(), n);
    };
    // Reading and decoding (the xz checks) on this thread, what the caller does with the
    // payload (decrypting, hashing, writing) on another, overlapped. A damaged or cut stream
    // ends the payload where it breaks, as read in one piece it would: the caller has seen
    // everything before the fault when the fault is thrown.
    std::exception_ptr fault;
    platform::run_chunk_pipeline(
        PAYLOAD_CHUNK, PIPELINE_DEPTH,
        [&](char* into, qsizetype capacity) -> qsizetype {
            if (fault) return 0;
            try {
                return reader.decode(into, capacity, more);
            } catch (const std::exception&) {
                fault = std::current_exception();
                return 0;
            }
        },
        {payload});
    if (fault) std::rethrow_exception(fault);
    refuse_trailing_data(file, reader, read_so_far);
}

void read_wav_file(platform::InputFile& file, const platform::Work& work,
                   const platform::XzSink& payload) {
    const WavSamples samples = wav_sample_range(
        file.size(),
        [&file](qint64 at, char* into, qint64 n) { return file.read_at(at, into, n); });
    if (samples.length % 2 != 0) {
        throw platform::InvalidDataError(QStringLiteral("WAV のサンプルのバイト数が奇数です"));
    }
    platform::XzReader reader;
    QByteArray buffer(2 * READ_SIZE, Qt::Uninitialized);
    QByteArray xz(READ_SIZE, Qt::Uninitialized);
    work.advance(samples.offset);
    for (qint64 at = 0; at < samples.length;) {
        const qint64 n = std::min<qint64>(buffer.size(), samples.length - at);
        if (!file.read_at(samples.offset + at, buffer.data(), n)) {
            throw platform::InvalidDataError(QStringLiteral("WAV ファイルが途中で終わっています"));
        }
        const qsizetype count =
            samples_to_xz_bytes(QByteArrayView(buffer.constData(), n), xz.data());
        const bool ended = reader.feed(QByteArrayView(xz.constData(), count), payload);
        work.advance(n);
        at += n;
        if (ended) return;
    }
    reader.finish(payload);
}

}  // namespace

void read_payload(platform::InputFile& file, platform::ContainerForm form,
                  const platform::Work& work, const std::function<void(QByteArrayView)>& payload) {
    // Ciphertext does not shrink, so a container's payload is about as large as the container;
    // only the chain text compresses, and it has its own cap. A stream that expands further is
    // no container: stop before it costs time and disk.
    const qint64 limit = 2 * file.size() + MAX_CHAIN_TEXT_BYTES + (qint64{1} << 20);
    qint64 produced = 0;
    const platform::XzSink bounded = [&](QByteArrayView bytes) {
        produced += bytes.size();
        if (produced > limit) {
            throw platform::InvalidDataError(
                QStringLiteral("展開後のデータがコンテナの大きさに比べて大きすぎます"));
        }
        payload(bytes);
    };
    work.begin(file.size());
    if (form == platform::ContainerForm::Wav) {
        read_wav_file(file, work, bounded);
    } else {
        read_xz_file(file, work, bounded);
    }
}

}  // namespace kessvane::container
