#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

#include "platform/file_kind.h"

namespace kessvane::platform {
class InputFile;
}

namespace kessvane::platform {
class Work;
}

namespace kessvane::container {

// Splits a payload fed piece by piece at its first chain marker: the bytes before it go to
// `part` as they arrive (never more than the marker's length held back), the chain text after
// it is kept, up to MAX_CHAIN_TEXT_BYTES (more throws InvalidDataError at once, so that a small
// file that expands without end is refused early).
class PayloadSplitter {
public:
    using PartSink = std::function<void(QByteArrayView)>;
    explicit PayloadSplitter(PartSink part) : part_(std::move(part)) {}

    void feed(QByteArrayView bytes);
    bool found() const { return marker_at_ >= 0; }
    // Where the marker starts in the payload (-1 while not found).
    qint64 marker_at() const { return marker_at_; }
    const QByteArray& chain_text() const { return chain_; }

private:
    void emit_part(QByteArrayView bytes);
    void take_chain(QByteArrayView bytes);

    PartSink part_;
    QByteArray tail_;  // the last bytes before a marker that may continue in the next piece
    qint64 part_bytes_ = 0;
    qint64 marker_at_ = -1;
    QByteArray chain_;
};

// Reads the payload of the container in `file` (".vqelwav": through its WAV samples; else one
// xz or .lzma stream) and hands it to `payload` piece by piece, reporting the file's bytes to
// `work`. Throws what the layers throw: XzFormatError, XzTruncatedError, Error for damaged
// data, InvalidDataError for a WAV file that is not one, FileError, CancelledError.
void read_payload(platform::InputFile& file, platform::ContainerForm form,
                  const platform::Work& work, const std::function<void(QByteArrayView)>& payload);

}  // namespace kessvane::container
