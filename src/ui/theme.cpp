/*
 * Themes the program in two parts: apply_theme sets the application's style and font substitutes,
 * and named_styles builds the sheet whose selectors read a dynamic property. set_role writes that
 * property on a widget, so the names from role_name must match the selectors letter for letter.
 * The remaining functions are independent helpers for placing a control, setting an icon, closing
 * on Escape and positioning a window.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>

namespace kessvane::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

// The dynamic property that the style sheet's selectors look at.
constexpr char ROLE_PROPERTY[] = "kvRole";

// A name changed here but not in named_styles leaves its widgets with the plain defaults and
// raises no error. A value outside the enum gives a null string, which matches no selector.
QString role_name(Role role) {
    switch (role) {
        case Role::BrandFrame:
            return u"brand-frame"_s;
        case Role::BrandTitle:
            return u"brand-title"_s;
        case Role::SmallText:
            return u"small-text"_s;
        case Role::CardFrame:
            return u"card-frame"_s;
        case Role::SectionHeading:
            return u"section-heading"_s;
        case Role::AccentButton:
            return u"accent-button"_s;
    }
    return {};
}

// Segoe UI is a Windows face; elsewhere the nearest sans-serif faces stand in, the CJK one
// first so that the Japanese texts come out in one face.
void substitute_windows_faces() {
    const QStringList fallbacks{u"Noto Sans CJK JP"_s, u"Noto Sans"_s, u"DejaVu Sans"_s};
    for (const QString& face : {u"Segoe UI"_s, u"Segoe UI Semibold"_s}) {
        if (QFont::substitutes(face).isEmpty()) QFont::insertSubstitutions(face, fallbacks);
    }
}

}  // namespace

void apply_theme() {
    // Setting a style re-polishes every widget, so do it only when another one is in use.
    const bool fusion_in_use =
        QApplication::style()->name().compare(u"Fusion"_s, Qt::CaseInsensitive) == 0;
    if (!fusion_in_use) {
        // create returns null for a style it does not know, and the current style then stays;
        // setStyle takes ownership of the new one.
        if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s)) QApplication::setStyle(fusion);
    }
    substitute_windows_faces();
}

// The multi-argument arg fills the markers by position: %1 is BRAND_BG, %2 CARD_BG, %3 ACCENT and
// %4 TEXT_MUTED, so the accent button's %3 becomes #2E5AAC. Swapped arguments would recolour the
// sheet without an error.
QString named_styles() {
    // Property selectors outrank the plain type selectors, so a role overrides the defaults.
    return uR"(
QLabel { background: %2; font-family: "Segoe UI"; font-size: 10pt; }
QLineEdit { padding: 6px; }
QLineEdit[echoMode="2"] { lineedit-password-character: 8226; }
QPushButton { padding: 8px 12px; }
QFrame[kvRole="brand-frame"] { background: %1; }
QFrame[kvRole="card-frame"] { background: %2; }
QLabel[kvRole="brand-title"] {
    background: %1; color: #111827;
    font-family: "Segoe UI Semibold"; font-size: 14pt; font-weight: 600;
}
QLabel[kvRole="small-text"] {
    background: %1; color: %4; font-family: "Segoe UI"; font-size: 9pt;
}
QLabel[kvRole="section-heading"] {
    background: %2; color: #111827;
    font-family: "Segoe UI Semibold"; font-size: 11pt; font-weight: 600;
}
QPushButton[kvRole="accent-button"] {
    background: %3; color: white; padding: 8px 12px;
    border: 1px solid %3; border-radius: 3px;
}
QPushButton[kvRole="accent-button"]:disabled { background: #9DB3DD; border-color: #9DB3DD; }
QProgressBar {
    background: #E5E7EB; border: none; border-radius: 4px; min-height: 8px; max-height: 8px;
}
QProgressBar::chunk { background: %3; border-radius: 4px; }
QPushButton[kvRole="accent-button"]:hover { background: #224A94; border-color: #224A94; }
QPushButton[kvRole="accent-button"]:pressed { background: #1B3C78; border-color: #1B3C78; }
)"_s.arg(BRAND_BG, CARD_BG, ACCENT, TEXT_MUTED);
}

QString app_version() {
    return QStringLiteral(KV_VERSION);
}

void set_role(QWidget* widget, Role role) {
    widget->setProperty(ROLE_PROPERTY, role_name(role));
    // A widget that is already polished only picks up a new role after a re-polish.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // The property has to be set before this, because polishing matches the selectors against
        // its current value.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

void place(QGridLayout* grid, QWidget* widget, int row, int column, int row_span, int column_span,
           Placement placement, Padding padding) {
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(padding.left, padding.top, padding.right, padding.bottom);
    cell->setSpacing(0);
    // Fill adds no horizontal flag, so the box layout stretches the widget over the cell's width;
    // Left or Right keeps it at its natural width.
    Qt::Alignment align = Qt::AlignVCenter;
    if (placement == Placement::Left) align |= Qt::AlignLeft;
    if (placement == Placement::Right) align |= Qt::AlignRight;
    cell->addWidget(widget, 0, align);
    grid->addLayout(cell, row, column, row_span, column_span);
}

void set_window_icon(QWidget* window) {
    // QIcon accepts any name and loads lazily, so ask the image reader whether it can.
    const QString path = WINDOW_ICON_PATH.toString();
    if (QImageReader(path).canRead()) window->setWindowIcon(QIcon(path));
}

void close_on_escape(QWidget* window) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    // close() sends a close event, so a window that ignores the event stays open.
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

void center_over(QWidget& window, const QWidget* owner) {
    const QWidget* anchor = owner ? owner->window() : nullptr;
    const bool shown = anchor && anchor->isVisible();
    QScreen* screen = shown ? anchor->screen() : window.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // A window that was never resized has no laid-out size before it is shown, so its size hint
    // stands in, raised to the minimum size.
    const QSize size = window.testAttribute(Qt::WA_Resized)
                           ? window.size()
                           : window.sizeHint().expandedTo(window.minimumSize());
    QRect frame(QPoint(), size);
    frame.moveCenter(shown ? anchor->frameGeometry().center() : area.center());
    // QRect::right() is left + width - 1, hence the + 1: on an area from 0 to 1919, a frame 400
    // wide may start at 1520 at most. One 2000 wide would give -80; max raises that to 0, because
    // std::clamp needs an upper bound that is not below the lower one.
    frame.moveLeft(std::clamp(frame.left(), area.left(),
                              std::max(area.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(),
                             std::max(area.top(), area.bottom() + 1 - frame.height())));
    window.move(frame.topLeft());
}

}  // namespace kessvane::ui
