#include "platform/secure_overwrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/work.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kessvane::platform {

namespace {

// Asks the OS to put the file's data on the device; a refusal is not our concern here.
void write_through(QFile& file) {
    file.flush();
#ifdef _WIN32
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#elif defined(__APPLE__)
    ::fsync(file.handle());
#else
    ::fdatasync(file.handle());
#endif
}

// Every pass's bytes, for the progress: saturated rather than wrapped for a size near the top
// of the range.
qint64 total_bytes(qint64 size, long long passes) {
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    return size > MAX / passes ? MAX : size * passes;
}

}  // namespace

// The whole length again, fresh random bytes, at most one chunk held at a time.
bool overwrite_pass(QFile& file, qint64 size, qint64 chunk_size) {
    return overwrite_pass(file, size, chunk_size, Work());
}

bool overwrite_pass(QFile& file, qint64 size, qint64 chunk_size, const Work& work) {
    if (!file.seek(0)) return false;
    std::vector<quint32> words(static_cast<size_t>((chunk_size + 3) / 4));
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min(chunk_size, left);
        QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>((n + 3) / 4));
        if (file.write(reinterpret_cast<const char*>(words.data()), n) != n) return false;
        left -= n;
        work.advance(n);
    }
    write_through(file);
    return true;
}

void make_owner_writable(const QString& path) {
    QFile file(path);
    const auto perms = file.permissions();
    if (!perms.testFlag(QFileDevice::WriteOwner))
        file.setPermissions(perms | QFileDevice::WriteOwner);
}

void secure_overwrite(const QString& path, long long passes, qint64 chunk_size) {
    secure_overwrite(path, passes, Work(), chunk_size);
}

bool overwrite_and_truncate(QFile& file, qint64 size, long long passes, const Work& work,
                            qint64 chunk_size) {
    if (size <= 0 || chunk_size <= 0) return true;
    const long long count = std::clamp(passes, 1LL, SECURE_OVERWRITE_MAX_PASSES);
    work.enter(Phase::Overwriting);
    work.begin(total_bytes(size, count));
    for (long long pass = 0; pass < count; ++pass) {
        if (!overwrite_pass(file, size, chunk_size, work)) return false;
    }
    if (!file.resize(0)) return false;
    write_through(file);
    return true;
}

void secure_overwrite(const QString& path, long long passes, const Work& work, qint64 chunk_size) {
    if (!QFileInfo::exists(path)) return;
    make_owner_writable(path);
    const qint64 size = QFileInfo(path).size();
    if (size <= 0) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return;
    overwrite_and_truncate(file, size, passes, work, chunk_size);
}

}  // namespace kessvane::platform
