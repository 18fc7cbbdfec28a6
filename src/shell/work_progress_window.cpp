#include "shell/work_progress_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "platform/background_runner.h"
#include "platform/work.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int REFRESH_MS = 100;
constexpr int BAR_STEPS = 1000;

QString waiting_text() {
    return u"処理中\u2026"_s;
}

}  // namespace

WorkProgressPanel::WorkProgressPanel(platform::BackgroundRunner* runner, QWidget* parent)
    : QWidget(parent),
      runner_(runner),
      bar_(new QProgressBar(this)),
      text_(new QLabel(waiting_text(), this)),
      cancel_(new QPushButton(u"キャンセル"_s, this)),
      timer_(new QTimer(this)) {
    bar_->setObjectName(u"workProgressBar"_s);
    bar_->setRange(0, BAR_STEPS);
    bar_->setTextVisible(false);
    text_->setObjectName(u"workProgressText"_s);
    cancel_->setObjectName(u"workCancelButton"_s);
    cancel_->setAutoDefault(false);
    cancel_->setToolTip(u"実行中の処理を中止します（Esc）"_s);
    // Beside a thin bar, a slim button: the window's full padding would need a row of its own.
    cancel_->setStyleSheet(u"QPushButton { padding: 1px 12px; }"_s);
    // Its whole label always has room: a crowded window gives it its natural size rather than
    // a box squeezed to its padding. It keeps its place while hidden, so that nothing around it
    // moves when it comes.
    QSizePolicy keep(QSizePolicy::Fixed, QSizePolicy::Fixed);
    keep.setRetainSizeWhenHidden(true);
    cancel_->setSizePolicy(keep);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bar_, 1);
    row->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(text_);
    hide();

    timer_->setInterval(REFRESH_MS);
    connect(timer_, &QTimer::timeout, this, &WorkProgressPanel::refresh);
    connect(cancel_, &QPushButton::clicked, this, &WorkProgressPanel::cancel);
    connect(runner_, &platform::BackgroundRunner::started, this, [this] {
        cancel_->setEnabled(true);
        cancel_->show();
        refresh();
        if (!show_status_) show();
        timer_->start();
    });
    connect(runner_, &platform::BackgroundRunner::finished, this, [this] {
        timer_->stop();
        if (!show_status_) {
            hide();
            return;
        }
        // Between two pieces of work (a question, a box) the bar and the line stay where the
        // work left them; the button comes back with the next piece.
        cancel_->hide();
        refresh();
    });
}

void WorkProgressPanel::float_while_running() {
    setParent(nullptr, Qt::Window);
    setWindowTitle(waiting_text());
    ui::set_window_icon(this);
    setMinimumWidth(360);
}

void WorkProgressPanel::dock(std::function<void(const QString&)> show_status) {
    show_status_ = std::move(show_status);
    bar_->setObjectName(u"progressBar"_s);
    cancel_->setObjectName(u"cancelButton"_s);
    layout()->setContentsMargins(0, 0, 0, 0);
    text_->hide();
    cancel_->hide();
    set_busy(false);
    show();
}

void WorkProgressPanel::set_busy(bool busy) {
    if (busy) {
        runner_->begin_command();
        // Moving without figures until the first piece of work says how far it is.
        bar_->setRange(0, 0);
        return;
    }
    runner_->end_command();
    runner_->set_file(0, 0);
    waiting_line_.clear();
    note_.clear();
    cancel_->hide();
    bar_->setRange(0, BAR_STEPS);
    bar_->setValue(0);
}

void WorkProgressPanel::set_batch(int done, int count) {
    runner_->set_file(done, count);
}

void WorkProgressPanel::set_failed() {
    bar_->setRange(0, BAR_STEPS);
    bar_->setValue(0);
}

void WorkProgressPanel::cancel() {
    runner_->cancel();
    cancel_->setEnabled(false);
}

void WorkProgressPanel::set_note(const QString& note) {
    note_ = note;
    refresh();
}

int WorkProgressPanel::bar_value() const {
    return bar_->maximum() == 0 ? -1 : bar_->value();
}

void WorkProgressPanel::refresh() {
    QString line = waiting_line_.isEmpty() ? waiting_text() : waiting_line_;
    if (runner_->progress_started()) {
        bar_->setRange(0, BAR_STEPS);
        bar_->setValue(static_cast<int>(std::floor(runner_->fraction() * BAR_STEPS)));
        line = runner_->status_line();
    }
    if (!note_.isEmpty()) line = note_ + u"  "_s + line;
    if (show_status_) {
        show_status_(line);
    } else {
        text_->setText(line);
    }
}

}  // namespace kessvane::shell
