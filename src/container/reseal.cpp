/*
 * Moves containers that no longer open with the current password, but do with an earlier one, to
 * the current one. The earlier password decrypts a copy in a temporary folder, and the plaintext
 * is encrypted anew. The result is read back with the current password before it is renamed over
 * the original, so a failure or cancel up to then leaves the original in place. The outcome
 * returned for each file is what the summary counts.
 */
#include "container/reseal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

#include "container/container_check.h"
#include "container/container_core.h"
#include "container/container_format.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/folder_walk.h"
#include "platform/secure_overwrite.h"
#include "platform/work.h"

namespace kessvane::container {

namespace {

using namespace Qt::Literals::StringLiterals;

ResealedFile failed(const QString& path, const QString& reason) {
    return {path, ResealOutcome::Failed, reason};
}

// The container's name without its suffix, and the suffix as this program writes it.
std::pair<QString, QString> split_name(const QString& name, platform::ContainerForm form) {
    // The cut goes by length without comparing, so the name must already end in a suffix of this
    // form: "report.txt.VQEL" gives "report.txt" and ".vqel".
    const QString suffix = form == platform::ContainerForm::Wav ? u".vqelwav"_s : u".vqel"_s;
    return {name.left(name.size() - suffix.size()), suffix};
}

}  // namespace

QStringList containers_to_reseal(const QStringList& paths) {
    QStringList found;
    for (const platform::WalkedFile& file : platform::walk_paths(paths).files) {
        if (has_container_suffix(file.path)) found.append(QFileInfo(file.path).absoluteFilePath());
    }
    return found;
}

ResealedFile reseal_container(const QString& path, const QByteArray& current,
                              const std::vector<QByteArray>& earlier, const platform::Work& work) {
    const QFileInfo info(path);
    // Renaming over a link would replace the link and leave its target under the old password.
    if (info.isSymLink() || !info.isFile())
        return failed(path, u"リンクや通常のファイルでないものは暗号化し直しません。"_s);
    const ContainerCheck now = check_container_with_password(path, current, work);
    if (now.healthy()) return {path, ResealOutcome::AlreadyCurrent, {}};
    // Only NotAuthentic leads on to the earlier passwords; another verdict ends here with its own
    // reason.
    if (now.verdict != CheckVerdict::NotAuthentic) return failed(path, now.reason);
    const QByteArray* opens = nullptr;
    for (const QByteArray& password : earlier) {
        if (check_container_with_password(path, password, work).healthy()) {
            // Points into `earlier`, which the caller keeps alive for the whole call. The first
            // password that opens the file wins.
            opens = &password;
            break;
        }
    }
    if (!opens) return {path, ResealOutcome::NotOpened, {}};

    const platform::ContainerForm form = platform::container_form(path);
    const auto [stem, suffix] = split_name(info.fileName(), form);
    // Made beside the container to keep the working files on its file system, since a rename from
    // another one would fail.
    QTemporaryDir work_dir(info.dir().filePath(u".kessvane-reseal-XXXXXX"_s));
    if (!work_dir.isValid())
        return failed(path, u"作業用のフォルダを作れません: "_s + work_dir.errorString());
    const QString copy = work_dir.filePath(stem + suffix);
    const QString plain = work_dir.filePath(stem);
    // The plaintext never outlives this function, whatever ends it.
    struct Shred {
        QString path;
        ~Shred() {
            // `shred` is declared after `work_dir` and so destroyed before it: the plaintext is
            // overwritten while the folder still exists. The test covers an exit before the file
            // was made.
            if (QFileInfo::exists(path)) platform::secure_overwrite(path);
        }
    } shred{plain};
    try {
        if (!QFile::copy(path, copy)) return failed(path, u"コピーを作れません。"_s);
        const DecryptResult opened = decrypt_container(copy, *opens, QString(), work);
        if (opened.outcome != DecryptOutcome::Decrypted)
            return failed(path, opened.reason.isEmpty() ? u"開けませんでした。"_s : opened.reason);
        if (!QFile::rename(opened.output, plain))
            return failed(path, u"作業用のファイルの名前を変えられません。"_s);
        EncryptRequest request{plain, current, QString(), form, {}};
        const EncryptedContainer sealed = encrypt_container(request, work);
        const ContainerCheck back = check_container_with_password(sealed.path, current, work);
        if (!back.healthy()) return failed(path, back.reason);
        // Copied before the rename, while `path` still names the original and its bits can be
        // read.
        QFile::setPermissions(sealed.path, QFile::permissions(path));
        std::error_code error;
        // Replaces an existing target, which QFile::rename refuses to do.
        std::filesystem::rename(std::filesystem::path(sealed.path.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), error);
        if (error)
            return failed(path, u"元のコンテナと置き換えられません: "_s +
                                    QString::fromStdString(error.message()));
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        return failed(path, platform::error_text(e));
    }
    return {path, ResealOutcome::Resealed, {}};
}

QString reseal_summary_text(const std::vector<ResealedFile>& files) {
    int resealed = 0;
    int current = 0;
    int not_opened = 0;
    QStringList failures;
    for (const ResealedFile& f : files) {
        switch (f.outcome) {
            case ResealOutcome::Resealed:
                ++resealed;
                break;
            case ResealOutcome::AlreadyCurrent:
                ++current;
                break;
            case ResealOutcome::NotOpened:
                ++not_opened;
                break;
            case ResealOutcome::Failed:
                // The two-argument arg() fills both places in one pass, so a "%2" inside a path
                // stays text instead of taking the reason.
                failures.append(u"%1: %2"_s.arg(QDir::toNativeSeparators(f.path), f.reason));
                break;
        }
    }
    QString text = u"暗号化し直したファイル: %1 件\nいまの鍵で暗号化済みのファイル: %2 件\n"
                   u"キーのどの鍵でも開けないファイル（そのまま）: %3 件"_s.arg(resealed)
                       .arg(current)
                       .arg(not_opened);
    // Added after the counts above are filled in, so percent signs in paths or reasons are not
    // read as places.
    if (!failures.isEmpty())
        text += u"\n暗号化し直せなかったファイル（元のまま）: %1 件\n"_s.arg(failures.size()) +
                failures.join(u'\n');
    return text;
}

}  // namespace kessvane::container
