#pragma once

#include <QtGlobal>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/xz_stream.h"

namespace kessvane::platform {
class AtomicFile;
class InputFile;
}  // namespace kessvane::platform

namespace kessvane::container {

// The encrypted part of a container copied into the file its write-back becomes, on a thread
// of its own while the container is still being decrypted: on a fast disk the plaintext and
// the container written back then go to the device together instead of one after the other.
// Started only for a container of some size laid out as this program writes it (one xz
// stream whose last block is the chain), and only where the device has room for both files
// and more: the plaintext must never run out of room because of a copy that may still be
// thrown away.
class WriteBackCopy {
public:
    explicit WriteBackCopy(platform::InputFile& file);
    // Stops the copy where it is, waits for its thread, and throws away what it copied.
    ~WriteBackCopy();
    WriteBackCopy(const WriteBackCopy&) = delete;
    WriteBackCopy& operator=(const WriteBackCopy&) = delete;

    // Once the copy is done: the file holding every block before the chain, and those blocks,
    // when the chain's block starts at `marker_at` in the payload; nothing when no copy was
    // started or the layout is not that. What the copy threw (no room, a read-only folder) is
    // rethrown.
    struct Copied {
        std::unique_ptr<platform::AtomicFile> file;
        std::vector<platform::XzBlockRecord> blocks;
    };
    std::optional<Copied> take(qint64 marker_at);

private:
    void run(platform::InputFile& from, qint64 length) noexcept;

    std::optional<std::vector<platform::XzBlockRecord>> blocks_;
    std::unique_ptr<platform::AtomicFile> out_;
    std::exception_ptr error_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kessvane::container
