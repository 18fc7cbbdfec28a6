#include "platform/command_progress.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kessvane::platform {

namespace {

// Below this share of the work, or this many seconds, a time left is a guess: none is shown.
constexpr double LEFT_AFTER_FRACTION = 0.02;
constexpr double LEFT_AFTER_SECONDS = 1.0;
// How much of each new estimate goes into the time shown.
constexpr double LEFT_SMOOTHING = 0.3;
// A rate measured over less than this is noise.
constexpr double RATE_AFTER_SECONDS = 0.2;

}  // namespace

void CommandProgress::restart(double now) {
    *this = CommandProgress();
    began_ = now;
    left_at_ = now;
}

void CommandProgress::expect(const std::vector<Stage>& stages) {
    plan_.clear();
    for (const Stage& s : stages) {
        plan_.push_back({s.phase, static_cast<double>(std::max<qint64>(s.bytes, 1)), 0.0});
    }
    planned_ = true;
    current_ = 0;
    in_plan_ = false;
}

void CommandProgress::set_file(int index, int count) {
    file_index_ = std::max(index, 0);
    file_count_ = std::max(count, 0);
    plan_.clear();
    planned_ = false;
    current_ = 0;
    in_plan_ = false;
    file_best_ = 0.0;
}

void CommandProgress::update(Phase phase, qint64 done, qint64 total, double now) {
    started_ = true;
    if (done == 0) {
        const bool same_piece = in_plan_ && plan_[current_].phase == phase &&
                                plan_[current_].progress == 0.0 && phase_ == phase;
        if (!same_piece) {
            // The next piece of the plan with this word; those before it are over (or were
            // passed over, as a deletion the user declined).
            std::size_t k = in_plan_ ? current_ + 1 : current_;
            while (k < plan_.size() && plan_[k].phase != phase) ++k;
            if (k < plan_.size()) {
                for (std::size_t j = 0; j < k; ++j) plan_[j].progress = 1.0;
                current_ = k;
                in_plan_ = true;
            } else if (!planned_) {
                // Nothing was said ahead: the piece joins the plan as it comes.
                for (Planned& p : plan_) p.progress = 1.0;
                plan_.push_back({phase, static_cast<double>(std::max<qint64>(total, 1)), 0.0});
                current_ = plan_.size() - 1;
                in_plan_ = true;
            } else {
                in_plan_ = false;
            }
        }
        phase_ = phase;
        stage_began_ = now;
    }
    stage_done_ = done;
    stage_total_ = total;
    if (in_plan_ && total > 0) {
        plan_[current_].progress =
            std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    }
}

double CommandProgress::file_fraction() const {
    double all = 0.0;
    double done = 0.0;
    for (const Planned& p : plan_) {
        all += p.weight;
        done += p.weight * p.progress;
    }
    return all > 0.0 ? done / all : 0.0;
}

double CommandProgress::fraction() {
    file_best_ = std::max(file_best_, file_fraction());
    const double raw = file_count_ > 0
                           ? (file_index_ + file_best_) / static_cast<double>(file_count_)
                           : file_best_;
    shown_ = std::clamp(std::max(shown_, raw), 0.0, 1.0);
    return shown_;
}

std::optional<qint64> CommandProgress::seconds_left(double now) {
    const double f = fraction();
    const double elapsed = now - began_;
    if (f >= 1.0 || f < LEFT_AFTER_FRACTION || elapsed < LEFT_AFTER_SECONDS) {
        left_.reset();
        return std::nullopt;
    }
    const double estimate = elapsed * (1.0 - f) / f;
    if (left_) {
        const double carried = *left_ - (now - left_at_);
        left_ =
            carried > 0.0 ? (1.0 - LEFT_SMOOTHING) * carried + LEFT_SMOOTHING * estimate : estimate;
    } else {
        left_ = estimate;
    }
    left_at_ = now;
    // Work remains: at least a second of it.
    return std::max<qint64>(1, static_cast<qint64>(std::ceil(*left_)));
}

QString CommandProgress::status_line(double now) {
    QStringList parts;
    if (file_count_ > 0) parts << QStringLiteral("%1/%2").arg(file_index_ + 1).arg(file_count_);
    parts << phase_text(phase_);
    const double f = fraction();
    if (started_) {
        parts << QStringLiteral("%1%").arg(static_cast<int>(std::floor(100.0 * f)));
        const double stage_seconds = now - stage_began_;
        if (stage_done_ > 0 && stage_seconds >= RATE_AFTER_SECONDS) {
            const double rate = static_cast<double>(stage_done_) / stage_seconds;
            parts << QStringLiteral("%1 MB/s").arg(rate / 1e6, 0, 'f', 1);
        }
        if (const std::optional<qint64> left = seconds_left(now))
            parts << QStringLiteral("残り %1").arg(clock_text(*left));
    }
    return parts.join(QStringLiteral("  "));
}

}  // namespace kessvane::platform
