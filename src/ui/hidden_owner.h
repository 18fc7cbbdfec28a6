#pragma once

#include <QSize>
#include <QString>
#include <memory>

class QWidget;

namespace kessvane::ui {

// A window that is never shown. It owns a prompt or a box while no application window
// exists, so that the box has a parent without anything else appearing on screen; it is
// destroyed with this object.
class HiddenOwner {
public:
    explicit HiddenOwner(const QString& title = {}, QSize size = {});
    ~HiddenOwner();
    HiddenOwner(const HiddenOwner&) = delete;
    HiddenOwner& operator=(const HiddenOwner&) = delete;

    QWidget* get() const { return widget_.get(); }

private:
    std::unique_ptr<QWidget> widget_;
};

}  // namespace kessvane::ui
