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

// A bar, a line of what is being done, how far, how fast and how long is left, and a
// "キャンセル" button for the work of `runner`; over all the pieces of work of one command (and
// all the files of a run), the bar only moves forward. On its own it is visible only while the work
// runs: windows without a status bar (the command-line modes) place it in their layout, or show it
// as a small window of its own. Docked in the main window it stays in place, and its line goes to
// the window's status.
class WorkProgressPanel : public QWidget {
    Q_OBJECT

public:
    explicit WorkProgressPanel(platform::BackgroundRunner* runner, QWidget* parent = nullptr);
    // Shows itself as a window of its own while the work runs.
    void float_while_running();
    // Stays visible with an empty bar while nothing runs; the line of figures goes to
    // `show_status` instead of the panel's own label.
    void dock(std::function<void(const QString&)> show_status);

    // A command begins (its pieces of work share one bar) or has ended (an empty bar).
    void set_busy(bool busy);
    // During a run over several files: the files finished and the files in all (0 for none);
    // the bar then shows the whole run.
    void set_batch(int done, int count);
    // The command failed: an empty bar, whatever its work had done.
    void set_failed();
    // Asks the running work to stop, as the button does.
    void cancel();
    // The bar's position out of 1000, or -1 while it moves without figures.
    int bar_value() const;
    // What the command waits for before its work shows figures ("touch the key"), in place of
    // the plain "処理中…"; until the command ends.
    void set_waiting_line(const QString& line) { waiting_line_ = line; }
    // A word that goes before the line of figures until the command ends ("closing after...").
    void set_note(const QString& note);
    // Brings the bar and the line up to date now rather than at the next tick.
    void refresh();

private:
    platform::BackgroundRunner* runner_;
    QProgressBar* bar_;
    QLabel* text_;
    QPushButton* cancel_;
    QTimer* timer_;
    std::function<void(const QString&)> show_status_;
    QString waiting_line_;
    QString note_;
};

}  // namespace kessvane::shell
