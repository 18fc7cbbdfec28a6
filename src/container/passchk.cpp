#include "container/passchk.h"

namespace kessvane::container {

bool passchk(const QString& memo, const QString& password) {
    // The empty password occurs in every memo.
    return password.isEmpty() || memo.contains(password, Qt::CaseSensitive);
}

}  // namespace kessvane::container
