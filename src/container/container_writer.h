#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/file_kind.h"
#include "platform/xz_stream.h"

namespace kessvane::container {

class Blockchain;

// Writes a password-mode container piece by piece: the encrypted part as stored xz blocks
// while it is produced, then the marker and the chain text in a compressed block, as one xz
// stream (.vqel) or inside the samples of a WAV file (.vqelwav). Nothing appears under `path`
// until commit().
class ContainerWriter {
public:
    ContainerWriter(const QString& path, platform::ContainerForm form,
                    platform::FileMode mode = platform::FileMode::Default,
                    const QString& mode_source = QString());
    // The container of `source`, made in the folder `source` was opened in, with its bits.
    ContainerWriter(const platform::InputFile& source, const QString& path,
                    platform::ContainerForm form);
    ~ContainerWriter();

    // One piece of the encrypted part, stored as it is (split into blocks of at most
    // XZ_STORED_BLOCK_SIZE).
    void part(QByteArrayView bytes);
    // The chain block, the index and the footer; then the file takes its name.
    void finish(const Blockchain& chain, const std::function<void()>& before_publish = {});

private:
    void start();
    void put(QByteArrayView xz);

    platform::AtomicFile file_;
    platform::ContainerForm form_;
    qint64 xz_size_ = 0;
    QByteArray samples_;
    std::unique_ptr<platform::XzWriter> xz_;
};

// The marker and the chain text, as they follow the encrypted part.
QByteArray chain_part(const Blockchain& chain);

}  // namespace kessvane::container
