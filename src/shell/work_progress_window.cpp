#include "shell/work_progress_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/background_runner.h"
#include "platform/work.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int REFRESH_MS = 100;

}  // namespace

WorkProgressPanel::WorkProgressPanel(platform::BackgroundRunner* runner, QWidget* parent)
    : QWidget(parent),
      runner_(runner),
      bar_(new QProgressBar(this)),
      text_(new QLabel(u"処理中\u2026"_s, this)),
      cancel_(new QPushButton(u"キャンセル"_s, this)),
      timer_(new QTimer(this)) {
    bar_->setObjectName(u"workProgressBar"_s);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    text_->setObjectName(u"workProgressText"_s);
    cancel_->setObjectName(u"workCancelButton"_s);
    cancel_->setAutoDefault(false);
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
        bar_->setRange(0, 100);
        bar_->setValue(0);
        cancel_->setEnabled(true);
        if (show_status_) {
            cancel_->show();
        } else {
            refresh();
            show();
        }
        timer_->start();
    });
    connect(runner_, &platform::BackgroundRunner::finished, this, [this] {
        timer_->stop();
        if (!show_status_) {
            hide();
            return;
        }
        cancel_->hide();
        set_busy(true);
        // The figures of finished work would go stale under a question or a box that follows.
        show_status_(busy_text());
    });
}

void WorkProgressPanel::float_while_running() {
    setParent(nullptr, Qt::Window);
    setWindowTitle(u"処理中\u2026"_s);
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
        bar_->setRange(0, 0);
        return;
    }
    // A determinate, empty bar is the stopped look of the busy indicator.
    bar_->setRange(0, 100);
    bar_->setValue(0);
}

void WorkProgressPanel::set_batch(int done, int count) {
    batch_done_ = done;
    batch_count_ = count;
}

void WorkProgressPanel::cancel() {
    runner_->cancel();
    cancel_->setEnabled(false);
}

QString WorkProgressPanel::busy_text() const {
    return batch_count_ == 0 ? u"処理中\u2026"_s
                             : u"処理中\u2026 %1/%2"_s.arg(batch_done_ + 1).arg(batch_count_);
}

void WorkProgressPanel::refresh() {
    const qint64 total = runner_->total();
    const qint64 done = runner_->done();
    const QString file_progress = platform::progress_text(done, total, runner_->elapsed());
    if (batch_count_ == 0) {
        if (total > 0) bar_->setValue(static_cast<int>(100 * done / total));
    } else {
        // Over several files the bar shows the whole run: the files finished and part of this one.
        const double part =
            total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
        bar_->setValue(static_cast<int>(100.0 * (batch_done_ + part) / batch_count_));
    }
    const QString line = busy_text() + u' ' + file_progress;
    if (show_status_) {
        show_status_(line);
    } else {
        text_->setText(line);
    }
}

}  // namespace kessvane::shell
