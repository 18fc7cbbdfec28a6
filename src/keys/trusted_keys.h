#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/context.h"

namespace kessvane::keys {

// Public keys of other people, one PEM file each in <app data>/TrustedKeys. Every file whose
// name ends with ".pem" (any letter case) counts; the folder is the whole state.

// File types of the dialogs that ask for a public key file.
QString pem_key_filter();

// The folder, created with its parents when missing; throws Error when it cannot be.
QString _trusted_dir();
// The folder's path without creating it.
QString trusted_dir_path();

// Names (not paths) of the ".pem" files of `dir`, in the order the listing returns them.
QStringList trusted_pem_names(const QString& dir);

// A file name without its last extension; a leading dot does not start an extension.
QString name_without_extension(const QString& file_name);

// The label a trusted key file is listed under: its name without the last extension and
// without control and format characters (a file put into the folder by other means may have
// any name).
QString trusted_label(const QString& file_name);

// How a key is shown to the user: the first 20 bytes of SHA-256 as colon-joined hex pairs.
QString _sha256_fp(const QByteArray& pem_bytes);
// All 32 bytes of the SHA-256 as colon-joined hex pairs, for comparing a key in full.
QString full_fingerprint(const QByteArray& pem_bytes);
// The fingerprint (_sha256_fp) of the key that `pem_bytes` hold, taken over the key's export
// form (public_key_pem; the public half of a private key): every file of one key, whatever its
// layout, armour or line ends, shows the one fingerprint that the trusted-key list shows.
// Bytes that hold no key are fingerprinted as they are.
QString key_fingerprint(const QByteArray& pem_bytes);
// The fingerprint without colons, cut to 16 hex digits (used in stored file names).
QString short_fingerprint(const QString& fp);
// The name an imported key is stored under: file name without extension and without
// characters that file systems refuse and control and format characters, trimmed; "key" when
// nothing is left.
QString safe_label(const QString& path);

// Labels of the trusted files that go by `label` (ignoring letter case), either as they are
// or before the "_<short fingerprint>" that the import adds to the name.
QStringList trusted_labels_named(const QString& label);

// Asks for a file when `path` is nothing. Boxes and the dialog belong to `parent`.
// True when the key was imported or was already there.
bool import_public_key_from_path(platform::Context& ctx,
                                 const std::optional<QString>& path = std::nullopt,
                                 QWidget* parent = nullptr);

struct TrustedKey {
    QString label;  // trusted_label of the file name
    QString path;
    int bits = 0;
    QString fp;  // of the key written again in the PEM export form
};

// Readable, parsable keys, sorted by lower-case label (equal labels keep listing order).
std::vector<TrustedKey> list_trusted_keys();

// Removes one file of the trusted folder; false on any failure, and for paths outside it.
bool delete_trusted_key(const QString& path);

// Calls `visit` with (path, bytes) of each readable trusted file in listing order, until it
// returns false. Unreadable files are skipped without a word.
using TrustedKeyVisitor = std::function<bool(const QString& path, const QByteArray& bytes)>;
void _iter_trusted_public_keys_bytes(const TrustedKeyVisitor& visit);

}  // namespace kessvane::keys
