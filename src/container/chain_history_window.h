#pragma once

#include <QDialog>

#include "container/chain_history.h"

class QLabel;
class QTableView;

namespace kessvane::container {

// A container's audit history: its verdicts on top, then one row per block (time in local
// time, operation, user, memo, and the seal as a coloured badge whose tooltip says what it
// proves). Any number of blocks: the rows come from a model and scroll. Every text from the
// file is shown as plain text.
class ChainHistoryWindow : public QDialog {
    Q_OBJECT
public:
    ChainHistoryWindow(ChainHistory history, QWidget* parent);
    ~ChainHistoryWindow() override;

    QTableView* table() const { return table_; }
    QLabel* verdict_label() const { return verdict_; }

private:
    QTableView* table_ = nullptr;
    QLabel* verdict_ = nullptr;
};

// Shows `history` modally over `owner`.
void show_chain_history(const ChainHistory& history, QWidget* owner);

}  // namespace kessvane::container
