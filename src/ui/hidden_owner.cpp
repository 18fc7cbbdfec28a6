#include "ui/hidden_owner.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/theme.h"

namespace kessvane::ui {

HiddenOwner::HiddenOwner(const QString& title, QSize size) : widget_(std::make_unique<QWidget>()) {
    widget_->setWindowTitle(title);
    if (size.isValid()) widget_->resize(size);
    set_window_icon(widget_.get());
    // A box is centred over its owner: an owner left at the origin would put every box in
    // the screen's corner.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), widget_->size());
        frame.moveCenter(screen->availableGeometry().center());
        widget_->move(frame.topLeft());
    }
}

HiddenOwner::~HiddenOwner() = default;

}  // namespace kessvane::ui
