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
    connect(cancel_, &QPushButton::clicked, this, [this] {
        runner_->cancel();
        cancel_->setEnabled(false);
    });
    connect(runner_, &platform::BackgroundRunner::started, this, [this] {
        bar_->setValue(0);
        cancel_->setEnabled(true);
        refresh();
        show();
        timer_->start();
    });
    connect(runner_, &platform::BackgroundRunner::finished, this, [this] {
        timer_->stop();
        hide();
    });
}

void WorkProgressPanel::float_while_running() {
    setParent(nullptr, Qt::Window);
    setWindowTitle(u"処理中\u2026"_s);
    ui::set_window_icon(this);
    setMinimumWidth(360);
}

void WorkProgressPanel::refresh() {
    const qint64 total = runner_->total();
    const qint64 done = runner_->done();
    if (total > 0) bar_->setValue(static_cast<int>(100 * done / total));
    text_->setText(u"処理中\u2026 "_s + platform::progress_text(done, total, runner_->elapsed()));
}

}  // namespace kessvane::shell
