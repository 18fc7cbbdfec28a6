#pragma once

// What the file units of the platform share with each other and with checked_removal: the
// system's own handle of an open input file, error texts from the system's error numbers, and
// the short temporary name an atomic file takes beside its target. Nothing outside platform/
// includes this.

#include <QString>

#include "platform/input_file.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace kessvane::platform {

#ifdef _WIN32
struct InputFile::Native {
    Native() = default;
    ~Native() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    HANDLE handle = INVALID_HANDLE_VALUE;
    // Where read() goes on. Every read names its offset, and a positioned ReadFile moves the
    // handle's own pointer too, so that pointer cannot keep this place.
    qint64 position = 0;
};

// `path` as the wide-character calls take it, with the system's separators.
std::wstring windows_path(const QString& path);

// One positioned ReadFile of up to `max` bytes: `got` is 0 at the end of the file. False on a
// failure, with the reason in GetLastError().
bool read_some_at(HANDLE file, qint64 offset, char* into, qint64 max, DWORD& got);
// One positioned WriteFile of up to `max` bytes. False on a failure, as above.
bool write_some_at(HANDLE file, qint64 offset, const char* from, qint64 max, DWORD& done);

// Access rules that give the user this process runs as everything and nobody else anything,
// with nothing handed down from the parent folder: the counterpart of mode 0600 for a file and
// of 0700 for a folder, whose rules the files made inside it then inherit. Passed to
// CreateFileW or CreateDirectoryW; throws FileError naming `path` when the rules cannot be made.
class OwnerOnlySecurity {
public:
    enum class Kind { File, Folder };
    OwnerOnlySecurity(const QString& path, Kind kind);
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    SECURITY_ATTRIBUTES* get() { return &attributes_; }
    // The rules in SDDL, as ConvertSecurityDescriptorToStringSecurityDescriptorW writes them.
    const std::wstring& sddl() const { return sddl_; }

private:
    std::wstring sddl_;
    SECURITY_ATTRIBUTES attributes_{};
};

// "<path>: <reason>" for a failed call, `error` from GetLastError(); the reason in Japanese
// where it is one a user can act on (a full disk, no permission, a name too long).
QString file_error_text(const QString& path, DWORD error);
#else
struct InputFile::Native {
    int fd = -1;
    int folder = -1;  // the folder holding the name the file was opened by
};

// "<path>: <reason>" for a failed system call, `error_number` from errno; the reason in
// Japanese where it is one a user can act on (a full disk, no permission, a name too long).
QString file_error_text(const QString& path, int error_number);
#endif

// A short unused name in `folder` for a file about to be written: a target name near the
// length limit must not make the temporary one too long. Hidden where a leading dot hides.
QString temp_name_in(const QString& folder);

}  // namespace kessvane::platform
