#include "storage/load_conf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

#include "platform/app_paths.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/secure_overwrite.h"
#include "storage/ini_file.h"
#include "storage/load_conf_internal.h"

namespace kessvane::storage {

namespace {

const QString GENERAL = QStringLiteral("general");
const QString SECURITY = QStringLiteral("security");

// What ensure_config writes, CR LF lines in UTF-8: the two sections with their defaults, and
// comments for the person who edits the file by hand, above all on what an overwrite can and
// cannot do. (A later rewrite by set_security_defaults_if_unset drops the comments.)
const QString DEFAULT_CONFIG = QStringLiteral(
    "; Kessvane の設定ファイルです。テキストエディタで編集できます。\r\n"
    ";\r\n"
    "; delete_mode: 暗号化した後、元のファイルをどうするか\r\n"
    ";   ask  = 削除してよいか確認する\r\n"
    ";   auto = 確認せずに削除する\r\n"
    ";   none = 削除しない\r\n"
    "[general]\r\n"
    "delete_mode = ask\r\n"
    "\r\n"
    "; secure_delete: true にすると、元のファイルを削除する前に乱数で上書きします。\r\n"
    "; secure_passes: 上書きする回数です。1 から 35 "
    "まで（範囲の外の値は近いほうの端になります）。\r\n"
    ";\r\n"
    "; 上書きで元の内容を消せるのは、ファイルの中身をその場で書き換えるファイルシステム\r\n"
    "; （ハードディスク上の NTFS や ext4 など）だけです。次の場所では、上書きしても元の内容が\r\n"
    "; ディスクの別の場所や別の機器に残ることがあり、上書きでは消せません:\r\n"
    ";   ・コピーオンライト方式のファイルシステム（Btrfs、ZFS、APFS、ReFS など）\r\n"
    ";   ・SSD、USB メモリ、SD カード（書き込む場所を機器が自分で選ぶため）\r\n"
    ";   ・スナップショット、バックアップ、ボリューム シャドウ コピー\r\n"
    ";   ・同期フォルダ（OneDrive、Dropbox など。クラウドや変更の履歴に残ります）\r\n"
    "; 元の内容を確実に守るには、ディスク全体の暗号化（BitLocker、FileVault、LUKS など）を\r\n"
    "; 使ってください。\r\n"
    "; 別の名前（ハードリンク）があるファイルは、その名前で読めなくならないよう上書きせず、\r\n"
    "; 暗号化した名前だけを削除します。\r\n"
    "[security]\r\n"
    "secure_delete = true\r\n"
    "secure_passes = 3\r\n"
    "\r\n");

// A missing file reads as an empty one; an unreadable or unparsable one throws.
IniDocument read_config() {
    const QString path = _conf_path();
    if (!QFileInfo::exists(path)) return {};
    return parse_ini(platform::read_file(path));
}

std::optional<bool> boolean_word(const QString& value) {
    const QString v = value.toLower();
    for (const char16_t* on : {u"1", u"yes", u"true", u"on"}) {
        if (v == QStringView(on)) return true;
    }
    for (const char16_t* off : {u"0", u"no", u"false", u"off"}) {
        if (v == QStringView(off)) return false;
    }
    return std::nullopt;
}

// A decimal integer with an optional sign; values beyond the range saturate.
std::optional<long long> decimal_integer(const QString& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) negative = value[i++] == u'-';
    if (i == value.size()) return std::nullopt;
    long long n = 0;
    constexpr long long MAX = std::numeric_limits<long long>::max();
    for (; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int d = c - u'0';
        n = n > (MAX - d) / 10 ? MAX : n * 10 + d;
    }
    return negative ? -n : n;
}

// Within the bound of the overwrite itself, so that a count typed by hand (or a slip of the
// finger) cannot keep the disk busy for hours.
long long clamped_passes(long long passes) {
    return std::clamp(passes, 1LL, platform::SECURE_OVERWRITE_MAX_PASSES);
}

}  // namespace

QString _conf_path() {
    return QDir(platform::ensure_app_data_dir()).filePath(QStringLiteral("config.ini"));
}

bool ensure_config() {
    const QString path = _conf_path();
    if (QFileInfo::exists(path)) return false;
    platform::write_file_atomic(path, DEFAULT_CONFIG.toUtf8());
    return true;
}

void set_security_defaults_if_unset(std::optional<bool> secure_delete,
                                    std::optional<long long> secure_passes) {
    IniDocument doc = read_config();
    bool changed = false;
    IniSection* security = doc.section(SECURITY);
    if (!security) {
        security = &doc.add_section(SECURITY);
        changed = true;
    }
    if (secure_delete && !security->has(QStringLiteral("secure_delete"))) {
        security->set(QStringLiteral("secure_delete"),
                      *secure_delete ? QStringLiteral("true") : QStringLiteral("false"));
        changed = true;
    }
    if (secure_passes && !security->has(QStringLiteral("secure_passes"))) {
        security->set(QStringLiteral("secure_passes"),
                      QString::number(clamped_passes(*secure_passes)));
        changed = true;
    }
    if (changed) platform::write_file_atomic(_conf_path(), write_ini(doc));
}

QString load_config() {
    return read_config()
        .value(GENERAL, QStringLiteral("delete_mode"))
        .value_or(QStringLiteral("ask"));
}

bool is_secure_delete_enabled() {
    try {
        auto value = read_config().value(SECURITY, QStringLiteral("secure_delete"));
        return value && boolean_word(*value).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

long long secure_delete_passes() {
    try {
        auto value = read_config().value(SECURITY, QStringLiteral("secure_passes"));
        auto n = value ? decimal_integer(*value) : std::nullopt;
        return clamped_passes(n.value_or(1));
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace kessvane::storage
