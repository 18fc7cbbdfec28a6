#pragma once

#include <QString>

namespace kessvane::container {

// True when `password` occurs in `memo` exactly (the empty password always does).
bool passchk(const QString& memo, const QString& password);

}  // namespace kessvane::container
