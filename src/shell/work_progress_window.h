#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kessvane::platform {
class BackgroundRunner;
}

namespace kessvane::shell {

// A bar, a line of throughput and time left, and a "キャンセル" button for the work of
// `runner`; visible only while the work runs. Windows without a status bar of their own
// (the command-line modes) place it in their layout, or show it as a small window of its own.
class WorkProgressPanel : public QWidget {
    Q_OBJECT

public:
    explicit WorkProgressPanel(platform::BackgroundRunner* runner, QWidget* parent = nullptr);
    // Shows itself as a window of its own while the work runs.
    void float_while_running();

private:
    void refresh();

    platform::BackgroundRunner* runner_;
    QProgressBar* bar_;
    QLabel* text_;
    QPushButton* cancel_;
    QTimer* timer_;
};

}  // namespace kessvane::shell
