/*
 * Reads config.ini text into sections of key and value pairs, and writes such a document back as
 * text. Parsing goes from bytes to checked UTF-8, then to lines with uniform endings, then line by
 * line into the current section; the first bad line throws an error with its number. Keys are
 * stored in lower case by both parsing and setting, which the lookups depend on, while section
 * names keep their case. Comments and blank lines are not stored, so writing a parsed document
 * back drops them.
 */
#include "storage/ini_file.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

#include "platform/errors.h"

namespace kessvane::storage {

namespace {

[[noreturn]] void fail(int line_no, const QString& why) {
    throw platform::InvalidDataError(
        QStringLiteral("config.ini %1 行目: %2").arg(line_no).arg(why));
}

QString decode_utf8(const QByteArray& text) {
    // Stateless makes a character cut off at the end of the text an error instead of something
    // kept for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // A byte-order mark from an editor is not part of the first line.
    QByteArrayView view(text);
    if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
    // The conversion to QString is what runs the decoder; with auto, hasError would be asked
    // before a byte was decoded.
    QString decoded = decoder.decode(view);
    if (decoder.hasError())
        throw platform::InvalidDataError(QStringLiteral("config.ini が UTF-8 ではありません"));
    return decoded;
}

// "[name]" up to the last closing bracket; nothing when the line is no header.
std::optional<QString> section_header(const QString& line) {
    if (!line.startsWith(u'[')) return std::nullopt;
    qsizetype close = line.lastIndexOf(u']');
    // Catches both a missing bracket (-1) and "[]" (1). "[a]" closes at 2 and gives "a"; text
    // after the last bracket is ignored.
    if (close < 2) return std::nullopt;
    return line.mid(1, close - 1);
}

// The key ends at the first "=" or ":"; the rest of the line is the value.
std::optional<std::pair<QString, QString>> entry(const QString& line) {
    qsizetype sep = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'=' || line[i] == u':') {
            sep = i;
            break;
        }
    }
    // Only the first separator counts: "url = a:b" gives the key "url" and the value "a:b". An
    // empty value is allowed, an empty key is not.
    if (sep < 0) return std::nullopt;
    QString key = line.left(sep).trimmed().toLower();
    if (key.isEmpty()) return std::nullopt;
    return std::pair{key, line.mid(sep + 1).trimmed()};
}

}  // namespace

std::optional<QString> IniSection::value(const QString& key) const {
    const QString lower = key.toLower();
    for (const auto& [k, v] : entries) {
        if (k == lower) return v;
    }
    return std::nullopt;
}

// An existing key keeps its position and a new one goes to the end, so the written order stays
// stable.
void IniSection::set(const QString& key, const QString& value) {
    const QString lower = key.toLower();
    for (auto& [k, v] : entries) {
        if (k == lower) {
            v = value;
            return;
        }
    }
    entries.emplace_back(lower, value);
}

const IniSection* IniDocument::section(const QString& name) const {
    for (const auto& s : sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

IniSection* IniDocument::section(const QString& name) {
    for (auto& s : sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// Does not look for an existing section of that name; parse_ini does so before calling.
IniSection& IniDocument::add_section(const QString& name) {
    sections.push_back(IniSection{name, {}});
    return sections.back();
}

std::optional<QString> IniDocument::value(const QString& section_name, const QString& key) const {
    const IniSection* s = section(section_name);
    return s ? s->value(key) : std::nullopt;
}

IniDocument parse_ini(const QByteArray& text) {
    IniDocument doc;
    IniSection* current = nullptr;
    QString all = decode_utf8(text);
    // The pairs must go first: replacing single carriage returns earlier would turn each "\r\n"
    // into two line ends and throw off the line numbers in errors.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QStringList lines = all.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int line_no = static_cast<int>(i + 1);
        const QString line = lines[i].trimmed();
        // Comments are recognised only at the start of a line: "a = 1 ; x" has the value "1 ; x".
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (auto name = section_header(line)) {
            if (doc.section(*name))
                fail(line_no, QStringLiteral("セクション [%1] が重複しています").arg(*name));
            // Taken anew at each header, so no pointer from before sections grew is used again.
            current = &doc.add_section(*name);
            continue;
        }
        if (!current) fail(line_no, QStringLiteral("最初の項目の前にセクションがありません"));
        auto kv = entry(line);
        if (!kv) fail(line_no, QStringLiteral("解釈できない行です"));
        // entry has already lowered the key, so "Mode" and "mode" in one section count as
        // duplicates.
        if (current->has(kv->first)) {
            fail(line_no,
                 QStringLiteral("キー %1 が [%2] で重複しています").arg(kv->first, current->name));
        }
        current->entries.push_back(std::move(*kv));
    }
    return doc;
}

QByteArray write_ini(const IniDocument& doc) {
    QString out;
    const QString eol = QStringLiteral("\r\n");
    for (const auto& s : doc.sections) {
        out += u'[' + s.name + u']' + eol;
        for (const auto& [k, v] : s.entries) out += k + QStringLiteral(" = ") + v + eol;
        out += eol;
    }
    return out.toUtf8();
}

}  // namespace kessvane::storage
