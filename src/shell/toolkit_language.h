#pragma once

#include <QTranslator>
#include <memory>

namespace kessvane::shell {

// Qt's own texts (the standard buttons, the file dialog's labels) in Japanese, whatever the
// system's language, as the rest of the program is. Installed into the running application
// while the returned translator lives; nothing when Qt's Japanese translation is missing.
std::unique_ptr<QTranslator> install_toolkit_japanese();

}  // namespace kessvane::shell
