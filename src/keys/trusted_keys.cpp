/*
 * Manages a folder of public keys kept as PEM files, reading the folder anew on each call, so
 * nothing cached can go stale. An import takes a path, parses the file, turns away private and
 * flawed keys, tests for a duplicate, and writes the key in export form under a name built from
 * its label and fingerprint. Listing, label lookup and the byte visitor all take their names from
 * trusted_pem_names. Import and deletion turn exceptions into a box or false, while the other
 * functions let a failure to create the folder reach the caller.
 */
#include "keys/trusted_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/terminal_text.h"

namespace kessvane::keys {

namespace {

// Characters that Windows refuses in file names, and the path separators.
bool is_refused_in_label(QChar c) {
    static const QString REFUSED = QStringLiteral("\\/:*?\"<>|");
    return REFUSED.contains(c);
}

// Same folder, after resolving links, so that a path cannot leave the trusted folder.
bool is_inside(const QString& dir, const QString& path) {
    // canonicalFilePath is empty for a path that does not exist, so the emptiness test keeps two
    // missing folders from counting as equal. Only the parent is resolved, not the last name: a
    // link lying in the folder is inside it wherever it points, and a file in a subfolder is not.
    QString canonical_dir = QFileInfo(dir).canonicalFilePath();
    QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !canonical_dir.isEmpty() && parent == canonical_dir;
}

// Hex "a1b2c3" becomes "a1:b2:c3"; a digit left over at the end would stand alone.
QString colon_pairs(const QString& hex) {
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2) pairs.append(hex.mid(i, 2));
    return pairs.join(u':');
}

// The label an imported file was given, without the "_<short fingerprint>" of its name.
QString label_before_fingerprint(const QString& label) {
    // Must match what import_key_file appends: an underscore and the 16 digits of
    // short_fingerprint, in lower case. "bob_0123456789abcdef" gives "bob"; a label without such
    // an ending comes back unchanged.
    static const QRegularExpression SUFFIX(QStringLiteral("_[0-9a-f]{16}$"));
    return QString(label).remove(SUFFIX);
}

// A key read earlier (the duplicate test compares raw bytes, not keys).
bool already_trusted(const QByteArray& raw) {
    const QByteArray digest = platform::sha256(raw);
    bool found = false;
    _iter_trusted_public_keys_bytes([&](const QString&, const QByteArray& bytes) {
        // `found` is set afresh for each file, so the visit has to stop at the first match, or the
        // next file would overwrite it with false.
        found = platform::sha256(bytes) == digest;
        return !found;
    });
    return found;
}

// Steps after the file was chosen; throws on read, parse and write failures.
bool import_key_file(platform::Context& ctx, const QString& path, QWidget* parent) {
    const QByteArray raw = platform::read_file(path);
    ParsedRsaKey parsed = parse_rsa_pem(raw);
    if (parsed.is_private) {
        ctx.prompts.error(
            parent, QStringLiteral("エラー"),
            QStringLiteral("秘密鍵が含まれています。公開鍵のみをインポートしてください。"));
        return false;
    }
    if (const std::optional<KeyFlaw> flaw = public_key_flaw(parsed.key.get())) {
        ctx.prompts.error(parent, QStringLiteral("エラー"), key_flaw_text(*flaw, parsed.key.get()));
        return false;
    }
    // The key is written out again from its parsed form, and the fingerprint is taken over those
    // bytes, just as list_trusted_keys does it. The box shown here and the list therefore agree on
    // the fingerprint.
    const QByteArray export_form = public_key_pem(parsed.key.get());
    const QString fp = _sha256_fp(export_form);
    if (already_trusted(raw)) {
        ctx.prompts.info(parent, QStringLiteral("情報"),
                         QStringLiteral("同じ公開鍵は既に登録されています。"));
        return true;
    }
    // "bob.pem" is stored as "bob_" plus 16 hex digits plus ".pem". Different keys from files of
    // the same name thus get names of their own, while the same label and key lead to the same
    // name.
    const QString out =
        QDir(_trusted_dir())
            .filePath(safe_label(path) + u'_' + short_fingerprint(fp) + QStringLiteral(".pem"));
    platform::write_file_atomic(out, export_form);
    ctx.prompts.info(parent, QStringLiteral("完了"),
                     QStringLiteral("公開鍵をインポートしました。\nFP: %1\n保存先: %2")
                         .arg(fp, QDir::toNativeSeparators(out)));
    return true;
}

}  // namespace

QString pem_key_filter() {
    return QStringLiteral("PEM 公開鍵 (*.pem);;すべてのファイル (*.*)");
}

QString trusted_dir_path() {
    return QDir(platform::app_data_dir()).filePath(QStringLiteral("TrustedKeys"));
}

QString _trusted_dir() {
    const QString dir = trusted_dir_path();
    // mkpath also returns true when the folder is already there.
    if (!QDir().mkpath(dir)) {
        throw platform::Error(
            QStringLiteral("%1: フォルダを作成できません").arg(QDir::toNativeSeparators(dir)));
    }
    return dir;
}

QStringList trusted_pem_names(const QString& dir) {
    QStringList names;
    // Hidden is needed for names that begin with a dot, which would otherwise be left out on Unix.
    // A folder that cannot be read gives an empty list, not an error.
    const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : all) {
        if (name.toLower().endsWith(QStringLiteral(".pem"))) names.append(name);
    }
    return names;
}

QString name_without_extension(const QString& file_name) {
    qsizetype first_non_dot = 0;
    while (first_non_dot < file_name.size() && file_name[first_non_dot] == u'.') ++first_non_dot;
    // The last dot counts only after the first character that is not a dot. "a.b.pem" gives "a.b"
    // and ".x.pem" gives ".x", but ".pem" stays whole, as its dot at 0 is not beyond position 1.
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return dot > first_non_dot ? file_name.left(dot) : file_name;
}

QString _sha256_fp(const QByteArray& pem_bytes) {
    // 40 hex digits are 20 bytes, shown as 20 pairs and 59 characters.
    return colon_pairs(platform::sha256_hex(pem_bytes).left(40));
}

QString full_fingerprint(const QByteArray& pem_bytes) {
    return colon_pairs(platform::sha256_hex(pem_bytes));
}

QString key_fingerprint(const QByteArray& pem_bytes) {
    try {
        return _sha256_fp(public_key_pem(parse_rsa_pem(pem_bytes).key.get()));
    } catch (const platform::InvalidDataError&) {
        // Only data that is not a key ends here; any other exception goes on to the caller.
        return _sha256_fp(pem_bytes);
    }
}

// Keeps the first 8 pairs of the fingerprint. A change of this length must be matched in
// label_before_fingerprint.
QString short_fingerprint(const QString& fp) {
    return QString(fp).remove(u':').left(16);
}

QString trusted_label(const QString& file_name) {
    return platform::without_control_or_format(name_without_extension(file_name));
}

QString safe_label(const QString& path) {
    // Refused characters are dropped, not replaced, and trimming comes last because dropping them
    // can bare a space: "? bob.pem" becomes " bob", then "bob". "***.pem" leaves nothing and
    // becomes "key".
    QString label = name_without_extension(QFileInfo(path).fileName());
    label.removeIf(is_refused_in_label);
    // A label is shown in lists and on terminals: nothing in it may act there or hide text.
    label = platform::without_control_or_format(label).trimmed();
    return label.isEmpty() ? QStringLiteral("key") : label;
}

QStringList trusted_labels_named(const QString& label) {
    QStringList found;
    for (const QString& name : trusted_pem_names(_trusted_dir())) {
        const QString stored = name_without_extension(name);
        // A file stored as "bob_0123456789abcdef.pem" answers to "bob" and to its full label.
        // Several keys can share the short form, so callers may get more than one label back.
        if (stored.compare(label, Qt::CaseInsensitive) == 0 ||
            label_before_fingerprint(stored).compare(label, Qt::CaseInsensitive) == 0) {
            found.append(stored);
        }
    }
    return found;
}

bool import_public_key_from_path(platform::Context& ctx, const std::optional<QString>& path,
                                 QWidget* parent) {
    try {
        // Run before the dialog, inside the try, so that a folder that cannot be made is reported
        // before the user is asked for a file.
        _trusted_dir();
        QString chosen = path.value_or(QString());
        // The test is whether a path was given, not whether it is empty: the dialog opens only for
        // nullopt. Cancelling it returns false without a box.
        if (!path) {
            chosen = ctx.prompts.open_file(parent, QStringLiteral("公開鍵(.pem)を選択"),
                                           pem_key_filter());
            if (chosen.isEmpty()) return false;
        }
        return import_key_file(ctx, chosen, parent);
    } catch (const std::exception& e) {
        ctx.prompts.error(
            parent, QStringLiteral("エラー"),
            QStringLiteral("公開鍵のインポートに失敗しました。\n") + platform::error_text(e));
        return false;
    }
}

std::vector<TrustedKey> list_trusted_keys() {
    const QString dir = _trusted_dir();
    std::vector<TrustedKey> keys;
    for (const QString& name : trusted_pem_names(dir)) {
        const QString path = QDir(dir).filePath(name);
        // The try is inside the loop, so one bad file costs only its own row.
        try {
            ParsedRsaKey parsed = parse_rsa_pem(platform::read_file(path));
            keys.push_back({trusted_label(name), path, rsa_bits(parsed.key.get()),
                            _sha256_fp(public_key_pem(parsed.key.get()))});
        } catch (const std::exception&) {
            // Unreadable or not a key: the listing shows what it can.
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const TrustedKey& a, const TrustedKey& b) {
        return a.label.toLower() < b.label.toLower();
    });
    return keys;
}

bool delete_trusted_key(const QString& path) {
    try {
        const QString dir = _trusted_dir();
        // isFile follows links, so a folder or a link to nothing is refused. remove then deletes
        // the name itself, not what a link points to.
        if (!is_inside(dir, path) || !QFileInfo(path).isFile()) return false;
        return QFile::remove(path);
    } catch (const std::exception&) {
        return false;
    }
}

void _iter_trusted_public_keys_bytes(const TrustedKeyVisitor& visit) {
    const QString dir = _trusted_dir();
    for (const QString& name : trusted_pem_names(dir)) {
        const QString path = QDir(dir).filePath(name);
        QByteArray bytes;
        try {
            bytes = platform::read_file(path);
        } catch (const platform::Error&) {
            continue;
        }
        // Called outside the try, so an exception from the visitor ends the walk and reaches the
        // caller. The bytes are as read, with no check that they hold a key.
        if (!visit(path, bytes)) return;
    }
}

}  // namespace kessvane::keys
