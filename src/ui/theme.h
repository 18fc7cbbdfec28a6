#pragma once

#include <QString>
#include <QStringView>

class QGridLayout;
class QWidget;

namespace kessvane::ui {

// UI constants shared by the main window and the settings window.
inline constexpr QStringView APP_NAME = u"Kessvane";
inline constexpr QStringView COMPANY = u"Kessvane Labs";
inline constexpr QStringView BRAND_BG = u"#FFFFFF";
inline constexpr QStringView CARD_BG = u"#F4F6FA";
inline constexpr QStringView ACCENT = u"#2E5AAC";
inline constexpr QStringView TEXT_MUTED = u"#6B7280";

// Built into the program (resources/ through Qt's resource system), so that the icon shows
// whatever folder the program was started from.
inline constexpr QStringView WINDOW_ICON_PATH = u":/icons/IMG_8776.ICO";

// The program's version, as the build names it ("0.1.0").
QString app_version();

// The named styles a widget can select. Labels, entries and buttons that select none get
// the body-text, entry and button defaults; checkboxes, separators and progress bars keep
// the theme's look.
enum class Role {
    BrandFrame,
    BrandTitle,
    SmallText,
    CardFrame,
    SectionHeading,
    AccentButton,
};

// Selects the Fusion style (the default style stays when it is missing) and maps the
// Windows faces onto sans-serif faces that exist here. Safe to call more than once; call it
// before the first themed widget is made.
void apply_theme();

// Style sheet with the named styles. Set it on a window's content widget rather than on
// the window, so that the message boxes and dialogs the window owns keep their plain look.
QString named_styles();

void set_role(QWidget* widget, Role role);

// Outer padding around a control in its grid cell, in pixels.
struct Padding {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
inline Padding pad_x(int x) {
    return {x, 0, x, 0};
}
inline Padding pad_y(int top, int bottom) {
    return {0, top, 0, bottom};
}

// Where a control sits in its cell: at its natural width on the left or right, or stretched
// over the full width. Vertically it keeps its natural height, centred.
enum class Placement { Left, Right, Fill };

// Grid placement with outer padding; grids of ours have no spacing of their own, so the
// paddings alone set the gaps.
void place(QGridLayout* grid, QWidget* widget, int row, int column, int row_span, int column_span,
           Placement placement, Padding padding = {});

// Gives a window the application icon; an icon that cannot be read is ignored.
void set_window_icon(QWidget* window);

// Escape closes `window`, as it closes a dialog: for the program's secondary windows.
void close_on_escape(QWidget* window);

// Moves `window` (before it is shown) to the middle of `owner`'s window, inside the free
// area of its screen; with no owner shown, to the middle of the screen.
void center_over(QWidget& window, const QWidget* owner);

}  // namespace kessvane::ui
