#include <windows.h>

#include "platform/atomic_file.h"

// After windows.h, whose types it uses.
#include <sddl.h>

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/native_file_internal.h"

namespace kessvane::platform {

struct AtomicFile::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    QString temp_name;

    // Puts the temporary file away and throws the error of the failed call.
    [[noreturn]] void fail(AtomicFile& owner, DWORD error);
};

void AtomicFile::Native::fail(AtomicFile& owner, DWORD error) {
    owner.discard();
    throw FileError(file_error_text(owner.path_, error));
}

// Windows has no permission bits to copy: a file like its source gets what its folder hands
// down, as a Default one does.
AtomicFile::AtomicFile(QString path, FileMode mode, [[maybe_unused]] const QString& mode_source)
    : path_(std::move(path)), native_(std::make_unique<Native>()) {
    Native& n = *native_;
    std::optional<OwnerOnlySecurity> owner_only;
    if (mode == FileMode::OwnerOnly) owner_only.emplace(path_, OwnerOnlySecurity::Kind::File);
    n.temp_name = temp_name_in(QFileInfo(path_).absolutePath());
    // Nobody else may read or write it while it is being written. Sharing the right to delete
    // lets commit() move it over the target while this handle still holds it. Every write
    // reaches the device before WriteFile returns.
    n.handle = CreateFileW(windows_path(n.temp_name).c_str(), GENERIC_WRITE | DELETE,
                           FILE_SHARE_DELETE, owner_only ? owner_only->get() : nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (n.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        n.temp_name.clear();
        throw FileError(file_error_text(path_, error));
    }
}

// The file is found again by its path here: the handle of `beside` names no folder to create in.
AtomicFile::AtomicFile(const InputFile& beside, QString path, FileMode mode)
    : AtomicFile(std::move(path), mode, beside.path()) {}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::discard() noexcept {
    Native& n = *native_;
    if (n.handle == INVALID_HANDLE_VALUE) return;
    // Removed through the handle, not by name: whatever else may have taken that name since
    // is left alone. The file goes when the handle closes.
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(n.handle, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(n.handle);
    n.handle = INVALID_HANDLE_VALUE;
    n.temp_name.clear();
}

// Windows has no advice for one range of a file's cache; its writes go through anyway.
void AtomicFile::leave_out_of_cache() {}

void AtomicFile::write_at(qint64 offset, QByteArrayView bytes) {
    Native& n = *native_;
    const char* p = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD done = 0;
        if (!write_some_at(n.handle, offset, p, left, done)) n.fail(*this, GetLastError());
        if (done == 0) n.fail(*this, ERROR_IO_DEVICE);
        p += done;
        offset += done;
        left -= done;
    }
    size_ = std::max(size_, offset);
}

void AtomicFile::copy_from(const InputFile& from, qint64 offset, qint64 length) {
    // Windows has no positioned copy between two open handles: through a buffer.
    QByteArray buffer(qsizetype{1} << 20, Qt::Uninitialized);
    while (length > 0) {
        DWORD got = 0;
        if (!read_some_at(from.native_->handle, offset, buffer.data(),
                          std::min<qint64>(length, buffer.size()), got)) {
            throw FileError(file_error_text(path_, GetLastError()));
        }
        if (got == 0) throw FileError(file_error_text(path_, ERROR_IO_DEVICE));
        write(QByteArrayView(buffer.constData(), got));
        offset += got;
        length -= got;
    }
}

void AtomicFile::commit(const std::function<void()>& before_publish) {
    Native& n = *native_;
    // The sizes and times too, which the writes through do not carry.
    if (!FlushFileBuffers(n.handle)) n.fail(*this, GetLastError());
    if (before_publish) before_publish();
    // Replaces the name itself: a symbolic link there is replaced, not followed. The move is on
    // the device before the call returns.
    if (!MoveFileExW(windows_path(n.temp_name).c_str(), windows_path(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        n.fail(*this, GetLastError());
    }
    n.temp_name.clear();
    CloseHandle(n.handle);
    n.handle = INVALID_HANDLE_VALUE;
    committed_ = true;
}

}  // namespace kessvane::platform
