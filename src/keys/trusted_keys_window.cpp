/*
 * Shows the trusted keys in a table of fixed size with a row of buttons below it. Each refresh
 * throws the rows away and builds them again from list_trusted_keys; it runs on opening, on the
 * reload button, after a deletion and when the watched folder changes. The rows are the window's
 * only record of the keys: delete and open-folder read the label and path back from the cell
 * texts. The folder has to exist before the window is built, which open_trusted_keys_manager sees
 * to.
 */
#include "keys/trusted_keys_window.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

#include "keys/trusted_keys.h"
#include "platform/open_folder.h"
#include "platform/prompts.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::keys {

namespace {

// Sets the height of the table, not a limit on rows; further keys are reached by scrolling.
constexpr int VISIBLE_ROWS = 10;

struct Column {
    const char16_t* heading;
    int width;
    Qt::Alignment alignment;
};
// The order here is the column order: refresh fills its cells in the same sequence, and FP_COLUMN
// and PATH_COLUMN are indexes into it. A column added or moved means changing those, the cell list
// in refresh and the count of 4 used in the loops.
const Column COLUMNS[] = {
    {u"ラベル", 180, Qt::AlignLeft | Qt::AlignVCenter},
    {u"鍵長", 70, Qt::AlignCenter},
    {u"フィンガープリント(SHA-256)", 260, Qt::AlignLeft | Qt::AlignVCenter},
    {u"保存場所", 320, Qt::AlignLeft | Qt::AlignVCenter},
};
constexpr int FP_COLUMN = 2;
constexpr int PATH_COLUMN = 3;

// A widget inside an empty frame of the given margins.
QWidget* padded(QWidget* inner, int left, int top, int right, int bottom) {
    auto* frame = new QWidget;
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(inner);
    return frame;
}

}  // namespace

// Qt::Window makes this a window of its own although it has a parent, which still owns it. Closing
// deletes the object, so a pointer kept by a caller is valid only until then.
TrustedKeysWindow::TrustedKeysWindow(const platform::Context& ctx, QWidget* parent_window)
    : QWidget(parent_window, Qt::Window), ctx_(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("信頼済み公開鍵"));
    ui::set_window_icon(this);

    auto* title = new QLabel(QStringLiteral("信頼済み公開鍵一覧"));
    QFont font = title->font();
    font.setPointSize(12);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(padded(title, 12, 12, 12, 6), 0, 0, 1, 2);
    // build_table also creates scroll_, so it has to run before scroll_ is put into the grid on
    // the next line.
    grid->addWidget(build_table(), 1, 0);
    grid->addWidget(scroll_, 1, 1);
    grid->addWidget(build_buttons(), 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    ui::close_on_escape(this);

    // A key imported elsewhere (the settings window, a signature's trust question) or a file
    // removed by hand shows here at once, as the folder is the list.
    auto* watcher = new QFileSystemWatcher(this);
    // The watcher accepts only a path that exists; with the folder missing, no change would ever
    // be reported.
    watcher->addPath(trusted_dir_path());
    connect(watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { ui::run_handler("refresh", [this] { refresh(); }); });
}

// QWidget's destructor deletes the children before QObject's breaks the connections. A selection
// change in between would call _update_buttons on an object already partly destroyed.
TrustedKeysWindow::~TrustedKeysWindow() {
    // The table outlives this part of the object while QWidget deletes its children.
    disconnect(table_, nullptr, this, nullptr);
}

QWidget* TrustedKeysWindow::build_table() {
    table_ = new QTreeWidget;
    table_->setColumnCount(4);
    QStringList headings;
    for (const Column& c : COLUMNS) headings.append(QString::fromUtf16(c.heading));
    table_->setHeaderLabels(headings);
    table_->header()->setStretchLastSection(false);
    // Starts with both frame edges and gains each column in the loop, so that the columns fit
    // without sideways scrolling. With a frame of 1 and the fingerprint column at its minimum,
    // that is 2 + 180 + 70 + 260 + 320 = 832.
    int width = 2 * table_->frameWidth();
    // A fingerprint is read whole, digit by digit: its column is as wide as its widest digits.
    const int fp_width = std::max(COLUMNS[FP_COLUMN].width,
                                  table_->fontMetrics().horizontalAdvance(
                                      QStringLiteral("DD:").repeated(19) + QStringLiteral("DD")) +
                                      16);
    // The sample text measured for the fingerprint column is 19 times "DD:" and a last "DD", which
    // is 59 characters, the length that _sha256_fp gives. If that length changes, the sample must
    // follow.
    for (int i = 0; i < 4; ++i) {
        const int w = i == FP_COLUMN ? fp_width : COLUMNS[i].width;
        table_->setColumnWidth(i, w);
        width += w;
    }
    // A long path loses its middle, not the file name; the whole shows as a tooltip.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setRootIsDecorated(false);
    table_->setItemsExpandable(false);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The fixed height is the header, VISIBLE_ROWS rows of this height and both frame edges. A
    // font 16 high gives rows of 22, so 220 for the ten.
    const int row_height = table_->fontMetrics().height() + 6;
    table_->setFixedSize(width, table_->header()->sizeHint().height() + VISIBLE_ROWS * row_height +
                                    2 * table_->frameWidth());

    // The scroll bar sits beside the table in the grid, linked to the table's own.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_ = new QScrollBar(Qt::Vertical);
    QScrollBar* inner = table_->verticalScrollBar();
    QScrollBar* bar = scroll_;
    // The hidden inner bar still keeps range and value. Its present range is copied once here, as
    // rangeChanged tells only of later changes; the page step goes along with each one, so that
    // the outer handle keeps the right size.
    bar->setRange(inner->minimum(), inner->maximum());
    connect(inner, &QScrollBar::rangeChanged, bar, [bar, inner](int min, int max) {
        bar->setRange(min, max);
        bar->setPageStep(inner->pageStep());
    });
    // The two bars drive each other without an endless loop, because setValue emits valueChanged
    // only when the value differs.
    connect(inner, &QScrollBar::valueChanged, scroll_, &QScrollBar::setValue);
    connect(scroll_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    connect(table_, &QTreeWidget::itemSelectionChanged, this, &TrustedKeysWindow::_update_buttons);
    return padded(table_, 12, 0, 12, 0);
}

QWidget* TrustedKeysWindow::build_buttons() {
    delete_ = new QPushButton(QStringLiteral("削除"));
    open_folder_ = new QPushButton(QStringLiteral("フォルダを開く"));
    reload_ = new QPushButton(QStringLiteral("再読込"));
    close_ = new QPushButton(QStringLiteral("閉じる"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(0);
    layout->addStretch(1);
    // These three each get a gap after them; the close button is added last, so none follows it.
    // The stretch in front pushes the whole row to the right.
    for (QPushButton* b : {delete_, open_folder_, reload_}) {
        layout->addWidget(b);
        layout->addSpacing(6);
    }
    layout->addWidget(close_);
    connect(delete_, &QPushButton::clicked, this,
            [this] { ui::run_handler("on_delete", [this] { on_delete(); }); });
    connect(open_folder_, &QPushButton::clicked, this,
            [this] { ui::run_handler("on_open_folder", [this] { on_open_folder(); }); });
    connect(reload_, &QPushButton::clicked, this,
            [this] { ui::run_handler("refresh", [this] { refresh(); }); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    return row;
}

void TrustedKeysWindow::refresh() {
    // The items are deleted here and the selection goes with them, so no item pointer may be kept
    // across a refresh.
    table_->clear();
    for (const TrustedKey& key : list_trusted_keys()) {
        // Giving the table as parent both appends the row and hands over its ownership.
        auto* item = new QTreeWidgetItem(
            table_, {key.label, QStringLiteral("%1 bit").arg(key.bits), key.fp, key.path});
        for (int i = 0; i < 4; ++i) item->setTextAlignment(i, COLUMNS[i].alignment);
        item->setToolTip(PATH_COLUMN, key.path);
    }
    // On the first fill there was no selection to lose and so no signal; this call is what
    // disables the two buttons then.
    _update_buttons();
}

void TrustedKeysWindow::_update_buttons() {
    const bool selected = !table_->selectedItems().isEmpty();
    delete_->setEnabled(selected);
    open_folder_->setEnabled(selected);
}

// Goes through the rows from the top, so with several selected the uppermost one is used,
// whichever was clicked first. With none selected the result is empty and `label` is left alone;
// `label` may be null.
QString TrustedKeysWindow::first_selected_path(QString* label) const {
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = table_->topLevelItem(i);
        if (!item->isSelected()) continue;
        if (label) *label = item->text(0);
        return item->text(PATH_COLUMN);
    }
    return {};
}

void TrustedKeysWindow::on_delete() {
    QString label;
    // Path and label are copies of the cell texts, so they stay valid even if the rows are rebuilt
    // before the answer is used.
    const QString path = first_selected_path(&label);
    if (path.isEmpty()) return;
    if (!ctx_.prompts.ask_yes_no(this, QStringLiteral("確認"),
                                 QStringLiteral("「%1」を削除しますか？").arg(label),
                                 platform::DefaultAnswer::No)) {
        return;
    }
    // The path is checked against the folder again there, and a file that has gone in the meantime
    // also gives false.
    if (delete_trusted_key(path)) {
        ctx_.prompts.info(this, QStringLiteral("削除"), QStringLiteral("削除しました。"));
        // Does not wait for the watcher; if that reports the change as well, the same rows are
        // simply built once more.
        refresh();
    } else {
        ctx_.prompts.error(this, QStringLiteral("エラー"), QStringLiteral("削除に失敗しました。"));
    }
}

void TrustedKeysWindow::on_open_folder() {
    const QString path = first_selected_path(nullptr);
    if (path.isEmpty()) return;
    if (!platform::open_folder_in_file_manager(QFileInfo(path).absolutePath())) {
        ctx_.prompts.error(this, QStringLiteral("エラー"),
                           QStringLiteral("フォルダを開けませんでした。"));
    }
}

// Creating the folder comes first: the constructor's watcher needs it, and a failure throws before
// there is a window. The window is shown before it is filled, and is centred on `ctx.owner` when
// no parent is given.
TrustedKeysWindow* open_trusted_keys_manager(platform::Context& ctx, QWidget* parent_window) {
    _trusted_dir();
    auto* window = new TrustedKeysWindow(ctx, parent_window);
    ui::center_over(*window, parent_window ? parent_window : ctx.owner);
    window->show();
    window->refresh();
    return window;
}

}  // namespace kessvane::keys
