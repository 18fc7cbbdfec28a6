#include "container/write_back_copy.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/input_file.h"

namespace kessvane::container {

namespace {

// Copied in steps, so that a decryption that ends early (a wrong password, a cancel) waits for
// one step at most.
constexpr qint64 STEP = qint64{32} << 20;

// Room left beside the plaintext and the copy: what the chain, the file system's own records
// and anyone else writing meanwhile may need.
constexpr qint64 SPARE_ROOM = qint64{256} << 20;

// Smaller containers are copied in a moment after the decryption: no thread is worth it.
constexpr qint64 EARLY_FROM = qint64{16} << 20;

}  // namespace

WriteBackCopy::WriteBackCopy(platform::InputFile& file) {
    if (file.size() < EARLY_FROM) return;
    blocks_ = platform::xz_single_stream_blocks(file);
    if (!blocks_ || blocks_->empty()) return;
    // The plaintext is about as large as the container, and so is the copy.
    const std::optional<qint64> room = file.room_beside();
    if (!room || *room < 2 * file.size() + SPARE_ROOM) return;
    const qint64 length = blocks_->back().file_offset;
    try {
        // file.path() is the resolved container: a link the user named stays a link.
        out_ = std::make_unique<platform::AtomicFile>(file, file.path(),
                                                      platform::FileMode::LikeSource);
        out_->leave_out_of_cache();
        thread_ = std::thread([this, &file, length] { run(file, length); });
    } catch (...) {
        error_ = std::current_exception();
    }
}

WriteBackCopy::~WriteBackCopy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void WriteBackCopy::run(platform::InputFile& from, qint64 length) noexcept {
    try {
        for (qint64 at = 0; at < length && !stop_; at += STEP) {
            out_->copy_from(from, at, std::min(STEP, length - at));
        }
    } catch (...) {
        error_ = std::current_exception();
    }
}

std::optional<WriteBackCopy::Copied> WriteBackCopy::take(qint64 marker_at) {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(error_);
    if (!out_ || !blocks_ || blocks_->back().uncompressed_offset != marker_at) return std::nullopt;
    blocks_->pop_back();
    return Copied{std::move(out_), std::move(*blocks_)};
}

}  // namespace kessvane::container
