#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kessvane::platform {
class BackgroundRunner;
}

namespace kessvane::shell {

// A bar, a line of throughput and time left, and a "キャンセル" button for the work of
// `runner`. On its own it is visible only while the work runs: windows without a status bar
// (the command-line modes) place it in their layout, or show it as a small window of its own.
// Docked in the main window it stays in place, and its line goes to the window's status.
class WorkProgressPanel : public QWidget {
    Q_OBJECT

public:
    explicit WorkProgressPanel(platform::BackgroundRunner* runner, QWidget* parent = nullptr);
    // Shows itself as a window of its own while the work runs.
    void float_while_running();
    // Stays visible with an empty bar while nothing runs; the line of figures goes to
    // `show_status` instead of the panel's own label.
    void dock(std::function<void(const QString&)> show_status);

    // Docked: a command runs (a bar that moves without figures between its pieces of work),
    // or none does (an empty bar).
    void set_busy(bool busy);
    // During a run over several files: the files finished and the files in all (0 for none);
    // the bar then shows the whole run.
    void set_batch(int done, int count);
    // Asks the running work to stop, as the button does.
    void cancel();

private:
    void refresh();
    QString busy_text() const;

    platform::BackgroundRunner* runner_;
    QProgressBar* bar_;
    QLabel* text_;
    QPushButton* cancel_;
    QTimer* timer_;
    std::function<void(const QString&)> show_status_;
    int batch_done_ = 0;
    int batch_count_ = 0;
};

}  // namespace kessvane::shell
