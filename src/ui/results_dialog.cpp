/*
 * Lists results in a modal dialog: a bold heading, a two-column table with one row per result, and
 * an Ok button. The constructor does all the work, from filling the table to choosing the window
 * size, so later changes to the list are not reflected. The height is worked out from the row
 * count and then bounded by the screen through fitted_size().
 */
#include "ui/results_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace kessvane::ui {

namespace {

using namespace Qt::Literals::StringLiterals;

// The share of the screen's free area a dialog may take, and the least it keeps.
constexpr double SCREEN_SHARE = 0.85;
constexpr int MIN_WIDTH = 420;
constexpr int MIN_HEIGHT = 220;
constexpr int WANTED_WIDTH = 760;

// The item is created without an owner; setItem() hands it to the table, which deletes it.
QTableWidgetItem* cell(const QString& text, bool failed) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Long texts are elided in the cell, so the tooltip is where the whole text can be read.
    item->setToolTip(text);
    if (failed) item->setForeground(QColor(0xB9, 0x1C, 0x1C));
    return item;
}

}  // namespace

// With 2000 by 1000 available, the limits are 1700 by 850, so a wanted 760 by 1200 becomes 760 by
// 850. On a 400 by 200 area the limits rise to the minimums, 420 by 220: std::clamp requires that
// its upper bound is not below its lower one.
QSize fitted_size(QSize wanted, QRect available) {
    const int max_w = std::max(MIN_WIDTH, static_cast<int>(available.width() * SCREEN_SHARE));
    const int max_h = std::max(MIN_HEIGHT, static_cast<int>(available.height() * SCREEN_SHARE));
    return {std::clamp(wanted.width(), MIN_WIDTH, max_w),
            std::clamp(wanted.height(), MIN_HEIGHT, max_h)};
}

ResultsDialog::ResultsDialog(const platform::ResultList& results, QWidget* owner)
    : QDialog(owner), table_(new QTableWidget(this)) {
    setWindowTitle(results.title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(results.heading, this);
    heading->setObjectName(u"resultsHeading"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    layout->addWidget(heading);

    table_->setObjectName(u"resultsTable"_s);
    table_->setColumnCount(2);
    table_->setHorizontalHeaderLabels({u"ファイル"_s, u"結果"_s});
    table_->setRowCount(static_cast<int>(results.lines.size()));
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    for (int row = 0; row < table_->rowCount(); ++row) {
        const platform::ResultLine& line = results.lines[static_cast<std::size_t>(row)];
        table_->setItem(row, 0, cell(line.item, line.failed));
        table_->setItem(row, 1, cell(line.result, line.failed));
    }
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, WANTED_WIDTH / 2);
    // Hidden explicitly so that isHidden() below can tell an empty list apart; isVisible() would
    // be false for both cases, as the dialog is not shown yet.
    table_->setHidden(results.lines.empty());
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(u"resultsOk"_s);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // As tall as the rows need, within the screen it opens on.
    const int rows_height =
        table_->isHidden()
            ? 0
            : table_->horizontalHeader()->sizeHint().height() +
                  table_->verticalHeader()->defaultSectionSize() * table_->rowCount() +
                  2 * table_->frameWidth();
    // When there are rows, the table's generic height hint is swapped for the computed one: a
    // layout of 300 with a hint of 190 and rows of 500 gives 610.
    const QSize wanted(WANTED_WIDTH,
                       layout->sizeHint().height() - table_->sizeHint().height() + rows_height);
    QScreen* screen = owner ? owner->screen() : this->screen();
    resize(fitted_size(wanted, screen->availableGeometry()));
    ok->setFocus();
}

}  // namespace kessvane::ui
