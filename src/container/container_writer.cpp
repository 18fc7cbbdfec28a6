/*
 * Writes a container as one xz stream, bare or spread over WAV samples. The constructors open the
 * file and the stream, part() adds encrypted bytes in order, and finish() adds the chain, ends the
 * stream and commits. The xz output passes through put(), which picks the form.
 */
#include "container/container_writer.h"

#include "container/blockchain.h"
#include "container/wavencode.h"

namespace kessvane::container {

QByteArray chain_part(const Blockchain& chain) {
    return QByteArray(BLOCKCHAIN_HEADER) + chain.to_json().toUtf8();
}

ContainerWriter::ContainerWriter(const QString& path, platform::ContainerForm form,
                                 platform::FileMode mode, const QString& mode_source)
    : file_(path, mode, mode_source), form_(form) {
    start();
}

ContainerWriter::ContainerWriter(const platform::InputFile& source, const QString& path,
                                 platform::ContainerForm form)
    : file_(source, path, platform::FileMode::LikeSource), form_(form) {
    start();
}

void ContainerWriter::start() {
    // The WAV header is filled in once the stream's size is known.
    if (form_ == platform::ContainerForm::Wav) file_.write(QByteArray(WAV_HEADER_SIZE, '\0'));
    // Made after the header's room is written, so that xz output lands behind it; the callback
    // holds `this`.
    xz_ = std::make_unique<platform::XzWriter>([this](QByteArrayView bytes) { put(bytes); });
}

ContainerWriter::~ContainerWriter() = default;

void ContainerWriter::put(QByteArrayView xz) {
    xz_size_ += xz.size();
    if (form_ == platform::ContainerForm::Xz) {
        file_.write(xz);
        return;
    }
    // Five xz bytes fill ten entries here, while xz_size_ grows by five.
    samples_.resize(2 * xz.size());
    xz_bytes_to_samples(xz, samples_.data());
    file_.write(samples_);
}

void ContainerWriter::part(QByteArrayView bytes) {
    xz_->stored(bytes);
}

void ContainerWriter::finish(const Blockchain& chain, const std::function<void()>& before_publish) {
    xz_->compressed(chain_part(chain));
    // Ending the stream can still send bytes through put(), so xz_size_ is final, and the WAV
    // header can be made, only after this.
    xz_->finish();
    if (form_ == platform::ContainerForm::Wav) file_.write_at(0, wav_header(xz_size_));
    file_.commit(before_publish);
}

}  // namespace kessvane::container
