/*
 * Shows a ChainHistory in a modal dialog: the path and the verdicts as labels above a table with
 * one row per block. A private table model owns the rows and answers the view role by role, so a
 * long chain needs no item object per cell. The constructor measures the badges first, then moves
 * the rows into the model, and only then sizes the columns.
 */
#include "container/chain_history_window.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFontMetrics>
#include <algorithm>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace kessvane::container {

namespace {

// The order is shared by the header titles, data() and the column widths. ColumnCount must stay
// last, as it sizes the title array.
enum Column { Time, Operation, User, Memo, Seal, ColumnCount };

// Green only for a seal verified here; the seals anyone could have made are not.
QColor badge_colour(const ChainHistoryRow& row) {
    if (row.verified) return QColor(0xc8, 0xe6, 0xc9);  // green
    // Verified rows have returned above. BlockSealState counts Own and Trusted as verified, so
    // amber in practice marks an unknown key whose password tag was not confirmed.
    switch (row.seal) {
    case SealKind::Own:
    case SealKind::Trusted:
    case SealKind::UnknownKey: return QColor(0xff, 0xec, 0xb3);    // amber
    case SealKind::PasswordOnly: return QColor(0xbb, 0xde, 0xfb);  // blue
    case SealKind::Broken: return QColor(0xff, 0xcd, 0xd2);        // red
    case SealKind::None: return QColor(0xe0, 0xe0, 0xe0);          // grey
    }
    return {};
}

// The chain keeps its operations in English, as they are hashed; a person reads them in
// Japanese. An operation this program does not write shows as it stands.
QString operation_text(const QString& operation) {
    if (operation == QLatin1String("Encrypt")) return QStringLiteral("暗号化");
    if (operation == QLatin1String("Decrypt")) return QStringLiteral("復号");
    return operation;
}

// A tooltip is read as rich text when it looks like markup: everything is escaped first.
QString plain_tooltip(const QString& text) {
    // The enclosing paragraph makes Qt take the tooltip as rich text, so the escapes turn back
    // into the original characters, and pre-wrap keeps the line breaks of memos and seal details.
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

class HistoryModel : public QAbstractTableModel {
public:
    explicit HistoryModel(std::vector<ChainHistoryRow> rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows)) {}

    int rowCount(const QModelIndex& parent) const override {
        // A valid parent asks for children of a cell; a flat table has none.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        // Sections count from 0 but people count blocks from 1, as seal_faults_text also does.
        if (orientation == Qt::Vertical) return section + 1;
        static const QString titles[ColumnCount] = {
            QStringLiteral("日時"), QStringLiteral("操作"), QStringLiteral("ユーザー"),
            QStringLiteral("メモ"), QStringLiteral("封印")};
        return titles[section];
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Expects a valid index within rowCount, since the row is looked up before the column or
        // role is examined.
        const ChainHistoryRow& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case Time: return row.time;
            case Operation: return operation_text(row.operation);
            case User: return row.user;
            // One line per row: a line break in a memo shows as its escape.
            case Memo: return QString(row.memo).replace(u'\n', QStringLiteral("\\n"));
            case Seal: return row.badge;
            }
            return {};
        case Qt::BackgroundRole:
            return index.column() == Seal ? QVariant(badge_colour(row)) : QVariant();
        case Qt::ForegroundRole:
            // The badge backgrounds are all light, so the text is forced to black; a dark theme's
            // light text would be hard to read on them.
            return index.column() == Seal ? QVariant(QColor(Qt::black)) : QVariant();
        case Qt::ToolTipRole:
            if (index.column() == Seal) return plain_tooltip(row.detail);
            if (index.column() == Memo && !row.memo.isEmpty()) return plain_tooltip(row.memo);
            return {};
        default: return {};
        }
    }

private:
    std::vector<ChainHistoryRow> rows_;
};

}  // namespace

ChainHistoryWindow::ChainHistoryWindow(ChainHistory history, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("履歴"));
    ui::set_window_icon(this);
    auto* layout = new QVBoxLayout(this);

    auto* path = new QLabel(history.path, this);
    // By default a QLabel guesses the format and would render a path that looks like markup.
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(path);

    verdict_ = new QLabel(history.verdicts.join(u'\n'), this);
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setWordWrap(true);
    if (history.alarming) verdict_->setStyleSheet(QStringLiteral("color: #b71c1c;"));
    layout->addWidget(verdict_);

    table_ = new QTableView(this);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    // Widths and heights fixed up front: a chain of thousands of blocks is laid out without
    // the view measuring each row.
    QHeaderView* header = table_->horizontalHeader();
    const QFontMetrics metrics = table_->fontMetrics();
    const int padding = 2 * metrics.horizontalAdvance(u'M');
    // A fixed badge text gives the column a minimum width, even for a chain with no rows. The
    // width used below is capped at 24 M's, because a trusted key's label serves as its badge and
    // has no length limit here.
    int badge = metrics.horizontalAdvance(QStringLiteral("パスワードのみ（未確認）"));
    for (const ChainHistoryRow& row : history.rows)
        badge = std::max(badge, metrics.horizontalAdvance(row.badge));
    // The rows leave `history` here, so whatever reads them must come earlier. The table is the
    // model's parent and deletes it. The header has no sections until a model is set, so the
    // resizing has to follow.
    table_->setModel(new HistoryModel(std::move(history.rows), table_));
    header->resizeSection(Time, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
                                    padding);
    header->resizeSection(Operation, metrics.horizontalAdvance(QStringLiteral("暗号化")) + padding);
    header->resizeSection(User, 8 * metrics.horizontalAdvance(u'M'));
    header->resizeSection(Seal, std::min(badge, 24 * metrics.horizontalAdvance(u'M')) + padding);
    header->setSectionResizeMode(Memo, QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The chain runs oldest first, so this opens the table at the newest block.
    table_->scrollToBottom();
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    // The Close button has the reject role, so pressing it emits rejected rather than accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(820, 480);
}

ChainHistoryWindow::~ChainHistoryWindow() = default;

void show_chain_history(const ChainHistory& history, QWidget* owner) {
    // The window works on its own copy, so the caller's history keeps its rows when the
    // constructor moves them out.
    ChainHistoryWindow window(history, owner);
    ui::center_over(window, owner);
    window.exec();
}

}  // namespace kessvane::container
