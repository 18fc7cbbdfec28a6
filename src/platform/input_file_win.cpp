#include "platform/input_file.h"

#include <windows.h>

#include "platform/errors.h"
#include "platform/file_identity_internal.h"
#include "platform/native_file_internal.h"

namespace kessvane::platform {

bool is_regular_file(const QString& path) {
    return identity_of(path, Links::Follow).has_value();
}

InputFile::InputFile(const QString& path) : path_(path), native_(std::make_unique<Native>()) {
    open(path, nullptr);
}

InputFile::InputFile(const WalkedFile& walked)
    : path_(walked.path), native_(std::make_unique<Native>()) {
    open(walked.path, walked.links == Links::NoFollow ? &walked : nullptr);
}

// Found again by its path here: a handle names no folder to open in.
InputFile::InputFile(const InputFile& beside, const QString& path)
    : path_(path), native_(std::make_unique<Native>()) {
    open(path, nullptr, &beside);
}

void InputFile::open(const QString& path, const WalkedFile* walked,
                     [[maybe_unused]] const InputFile* beside) {
    const std::wstring name = windows_path(path);
    // A folder cannot be opened as a file at all: tell it apart first, so that the error says
    // what it is. A link at the name is followed, as it is on open.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw FileError(file_error_text(path, GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw FileError(not_regular_file_text(path));
    // Others may go on reading, but nobody may write while this reads. Removing the name stays
    // allowed, as it is elsewhere; replacing it does not while this handle is open (rename
    // refuses a target that is open), so a decryption closes the container before its chain
    // goes back over it.
    native_->handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  walked ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (native_->handle == INVALID_HANDLE_VALUE) {
        throw FileError(file_error_text(path, GetLastError()));
    }
    // What was opened, not what the name showed a moment ago: a pipe, a device or a folder
    // swapped in since is no file to read to its end.
    HandleFacts facts;
    if (GetFileType(native_->handle) != FILE_TYPE_DISK ||
        !facts_of_handle(native_->handle, facts) ||
        (facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        throw FileError(not_regular_file_text(path));
    }
    // A walked file is opened as itself: a link or junction put at its name since is refused.
    if (walked && (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        throw ReplacedSinceWalkError(walk_change_text(WalkChange::Link));
    }
    if (walked && !facts.identity.same_file(walked->seen)) {
        throw ReplacedSinceWalkError(walk_change_text(WalkChange::OtherFile));
    }
    size_ = facts.identity.size;
    // No permission bits here: the read-only attribute is the nearest thing.
    mode_ = (facts.attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    identity_ = facts.identity;
}

void InputFile::close() {
    if (native_->handle != INVALID_HANDLE_VALUE) CloseHandle(native_->handle);
    native_->handle = INVALID_HANDLE_VALUE;
}

InputFile::~InputFile() = default;

qint64 InputFile::read(char* into, qint64 max) {
    Native& n = *native_;
    qint64 got = 0;
    while (got < max) {
        DWORD done = 0;
        if (!read_some_at(n.handle, n.position, into + got, max - got, done)) {
            throw FileError(file_error_text(path_, GetLastError()));
        }
        if (done == 0) break;
        got += done;
        n.position += done;
    }
    return got;
}

bool InputFile::read_at(qint64 offset, char* into, qint64 count) {
    qint64 got = 0;
    while (got < count) {
        DWORD done = 0;
        if (!read_some_at(native_->handle, offset + got, into + got, count - got, done)) {
            throw FileError(file_error_text(path_, GetLastError()));
        }
        if (done == 0) return false;
        got += done;
    }
    return true;
}

std::optional<qint64> InputFile::room_beside() const {
    // Not asked here: what would use it (a copy made early, beside a decryption) is not made.
    return std::nullopt;
}

void InputFile::seek(qint64 offset) {
    if (offset < 0) throw FileError(file_error_text(path_, DWORD{ERROR_NEGATIVE_SEEK}));
    native_->position = offset;
}

}  // namespace kessvane::platform
