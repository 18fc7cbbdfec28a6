/*
 * Carries progress and cancellation between a long job and whoever started it, and puts both into
 * words for display. run_work() hands the job a Work; the job calls begin() with a total and then
 * advance() as bytes get done. Both report to the progress callback first and then let check() ask
 * whether to stop, so a stop leaves the job as a thrown CancelledError. The text functions turn
 * the reported phase, counts and seconds into a status line.
 */
#include "platform/work.h"

namespace kessvane::platform {

QString cancelled_text() {
    return QStringLiteral("キャンセルしました。");
}

QString phase_text(Phase phase) {
    switch (phase) {
        case Phase::Working:
            break;
        case Phase::Reading:
            return QStringLiteral("読み込み中");
        case Phase::Encrypting:
            return QStringLiteral("暗号化中");
        case Phase::Decrypting:
            return QStringLiteral("復号化中");
        case Phase::Verifying:
            return QStringLiteral("検証中");
        case Phase::Overwriting:
            return QStringLiteral("上書き削除中");
        case Phase::Hashing:
            return QStringLiteral("ハッシュ計算中");
        case Phase::Recording:
            return QStringLiteral("履歴を記録中");
    }
    return QStringLiteral("処理中");
}

// Restarts the count but leaves the phase as the last enter() set it.
void Work::begin(qint64 total) const {
    total_ = total;
    done_ = 0;
    if (progress_) progress_(phase_, 0, total_);
    check();
}

void Work::advance(qint64 bytes) const {
    done_ += bytes;
    if (progress_) progress_(phase_, done_, total_);
    check();
}

void expect_stages(Runner* runner, const std::vector<Stage>& stages) {
    if (runner) runner->expect(stages);
}

void Work::check() const {
    if (cancel_requested()) throw CancelledError();
}

QString clock_text(qint64 seconds) {
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString progress_text(qint64 done, qint64 total, double seconds) {
    // The division truncates, so 100% appears only once `done` reaches `total`; a total of 0 shows
    // 0%.
    const int percent = total > 0 ? static_cast<int>(100 * done / total) : 0;
    QString text = QStringLiteral("%1%").arg(percent, 3);
    if (seconds > 0.0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        text += QStringLiteral("  %1 MB/s").arg(rate / 1e6, 0, 'f', 1);
        if (total > done) {
            // 50 of 200 MB after 2 s run at 25 MB/s, so 150 / 25 = 6 s are left, shown as 0:06.
            // Adding 0.5 makes the cast round to the nearest second.
            const auto left = static_cast<qint64>(static_cast<double>(total - done) / rate + 0.5);
            text += QStringLiteral("  残り %1").arg(clock_text(left));
        }
    }
    return text;
}

void run_work(Runner* runner, const std::function<void(const Work&)>& job) {
    if (runner) {
        runner->run(job);
    } else {
        job(Work());
    }
}

}  // namespace kessvane::platform
