// Disposal of a source file after its container has been written: delete_file and the
// secure overwrite that may precede the removal.

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>
#include <system_error>
#include <vector>

#include "load_conf.h"
#include "platform/errors.h"
#include "platform/prompts.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kessvane {

namespace {

// Asks the OS to put the file's data on the device; a refusal is not our concern here.
void write_through(QFile& file) {
    file.flush();
#ifdef Q_OS_WIN
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#elif defined(Q_OS_DARWIN)
    ::fsync(file.handle());
#else
    ::fdatasync(file.handle());
#endif
}

bool truncate_to_zero(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    if (!file.resize(0)) return false;
    write_through(file);
    return true;
}

// Absolute, with symbolic links followed even when the file itself is gone.
QString resolved_path(const QString& filepath) {
    std::error_code ec;
    auto p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(filepath.toStdWString()), ec);
    if (ec) return QFileInfo(filepath).absoluteFilePath();
    return QString::fromStdWString(p.wstring());
}

}  // namespace

// One pass: the whole length again, fresh random bytes, at most one chunk held at a time.
bool _overwrite_pass(QFile& file, qint64 size, qint64 chunk_size) {
    if (!file.seek(0)) return false;
    std::vector<quint32> words(static_cast<size_t>((chunk_size + 3) / 4));
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min(chunk_size, left);
        QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>((n + 3) / 4));
        if (file.write(reinterpret_cast<const char*>(words.data()), n) != n) return false;
        left -= n;
    }
    write_through(file);
    return true;
}

void _make_writable(const QString& path) {
    QFile file(path);
    const auto perms = file.permissions();
    if (!perms.testFlag(QFileDevice::WriteOwner))
        file.setPermissions(perms | QFileDevice::WriteOwner);
}

void _secure_overwrite(const QString& path, long long passes, qint64 chunk_size) {
    if (!QFileInfo::exists(path)) return;
    _make_writable(path);
    const qint64 size = QFileInfo(path).size();
    if (size <= 0 || chunk_size <= 0) return;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return;
        for (long long pass = 0; pass < std::max(1LL, passes); ++pass) {
            if (!_overwrite_pass(file, size, chunk_size)) return;
        }
    }
    truncate_to_zero(path);
}

void _do_delete(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    if (is_secure_delete_enabled()) _secure_overwrite(path, secure_delete_passes());
    _make_writable(path);
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path.toStdWString()), ec);
    // A file that vanished meanwhile counts as removed.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(ec.message())));
    }
}

void delete_file(Context& ctx, const QString& filepath, const QString& mode) {
    const QString path = resolved_path(filepath);
    if (mode == u"auto") {
        _do_delete(path);
    } else if (mode == u"ask") {
        if (ctx.prompts.ask_yes_no(ctx.owner, QStringLiteral("削除確認"),
                                   QStringLiteral("%1\nを削除しますか？").arg(filepath))) {
            _do_delete(path);
            ctx.prompts.info(ctx.owner, QStringLiteral("完了"), QStringLiteral("削除しました。"));
        } else {
            ctx.prompts.info(ctx.owner, QStringLiteral("キャンセル"),
                             QStringLiteral("削除を中止しました。"));
        }
    }
}

}  // namespace kessvane
