#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace kessvane::storage {

// A small INI document that keeps sections and entries in the order read. Section names
// are compared exactly, keys without regard to case (they are stored in lower case).
struct IniSection {
    QString name;
    std::vector<std::pair<QString, QString>> entries;

    std::optional<QString> value(const QString& key) const;
    bool has(const QString& key) const { return value(key).has_value(); }
    void set(const QString& key, const QString& value);  // appends when the key is new
};

struct IniDocument {
    std::vector<IniSection> sections;

    const IniSection* section(const QString& name) const;
    IniSection* section(const QString& name);
    IniSection& add_section(const QString& name);
    // The value of `key` in `section_name`, nothing when either is missing.
    std::optional<QString> value(const QString& section_name, const QString& key) const;
};

// Parses UTF-8 INI text: "[section]" headers, "key = value" or "key: value" entries (text
// after a value belongs to it), whole-line comments starting with "#" or ";", empty lines.
// Throws InvalidDataError for an entry before the first section, a repeated section, a key
// repeated within a section, a line that is none of these, or text that is not UTF-8.
IniDocument parse_ini(const QByteArray& text);

// Writes every section as "[name]", one "key = value" line per entry and an empty line,
// each line ending in CR LF.
QByteArray write_ini(const IniDocument& doc);

}  // namespace kessvane::storage
