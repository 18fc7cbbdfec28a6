/*
 * Makes a parentless widget with a title and icon, resized only when the size is valid; nothing
 * here shows it.
 */
#include "shell/hidden_owner.h"

#include <QWidget>

#include "shell/theme.h"

namespace kessvane {

HiddenOwner::HiddenOwner(const QString& title, QSize size) : widget_(std::make_unique<QWidget>()) {
    widget_->setWindowTitle(title);
    if (size.isValid()) widget_->resize(size);
    set_window_icon(widget_.get());
}

HiddenOwner::~HiddenOwner() = default;

}  // namespace kessvane
