#include "storage/load_conf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

#include "platform/app_paths.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "storage/ini_file.h"

namespace kessvane::storage {

namespace {

const QString GENERAL = QStringLiteral("general");
const QString SECURITY = QStringLiteral("security");

// What ensure_config writes: seven CR LF lines.
constexpr char DEFAULT_CONFIG[] =
    "[general]\r\n"
    "delete_mode = ask\r\n"
    "\r\n"
    "[security]\r\n"
    "secure_delete = true\r\n"
    "secure_passes = 3\r\n"
    "\r\n";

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

}  // namespace

QString _conf_path() {
    return QDir(platform::ensure_app_data_dir()).filePath(QStringLiteral("config.ini"));
}

bool ensure_config() {
    const QString path = _conf_path();
    if (QFileInfo::exists(path)) return false;
    platform::write_file_atomic(path, QByteArray(DEFAULT_CONFIG));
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
                      QString::number(std::max(1LL, *secure_passes)));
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
        return std::max(1LL, n.value_or(1));
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace kessvane::storage
