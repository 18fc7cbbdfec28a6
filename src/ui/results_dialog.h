#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>

#include "platform/prompts.h"

class QTableWidget;

namespace kessvane::ui {

// The results of a run over many files in a window that always fits its screen: the counts on
// top, then a table of every file with its result (failures first, in red), scrolled when it
// is long, and "OK" on Enter.
class ResultsDialog : public QDialog {
    Q_OBJECT

public:
    ResultsDialog(const platform::ResultList& results, QWidget* owner);

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_;
};

// The size for a dialog that would like to be `wanted` on a screen whose free area is
// `available`: never larger than most of that area, never smaller than a readable minimum.
QSize fitted_size(QSize wanted, QRect available);

}  // namespace kessvane::ui
