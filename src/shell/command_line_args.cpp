/*
 * Recognises the export switch and finds a path's extension from its text alone, without touching
 * the disk.
 */
#include "shell/command_line_args.h"

#include <algorithm>

namespace kessvane::shell {

bool is_export_switch(const QStringList& args) {
    return args.size() == 1 && args.first() == EXPORT_SWITCH;
}

QString argument_extension(const QString& arg) {
    const qsizetype slash = std::max(arg.lastIndexOf(u'/'), arg.lastIndexOf(u'\\'));
    const QStringView name = QStringView(arg).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return {};
    const QStringView stem = name.left(dot);
    const bool only_dots = std::all_of(stem.begin(), stem.end(), [](QChar c) { return c == u'.'; });
    // For "..vqel" the stem is ".", so the result is empty; "a.tar.VQEL" gives ".vqel".
    if (only_dots) return {};
    return name.mid(dot).toString().toLower();
}

}  // namespace kessvane::shell
