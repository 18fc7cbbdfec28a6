#pragma once

#include <QString>
#include <QStringList>

namespace kessvane::shell {

// The switch that exports the private key in plain form, honoured only as the sole argument.
inline constexpr QStringView EXPORT_SWITCH = u"--exportpri";

// `args` are the words after the program's own path.
bool is_export_switch(const QStringList& args);

// Extension of the last path component (after the last "/" or "\"), from its last dot, in
// lower case. A dot counts only when something other than a dot stands before it in the
// component, so ".vqel" and "..vqel" have none. Empty when there is no extension.
QString argument_extension(const QString& arg);

}  // namespace kessvane::shell
