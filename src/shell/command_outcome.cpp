/*
 * Passes each prompt on to the wrapped Prompts and notes what it says about the running command,
 * so that status_text can sum it up in one line. The notes only pile up while a command runs, so
 * begin has to be called before each one and status_text read after it.
 */
#include "shell/command_outcome.h"

#include "platform/work.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

QString done_status_text() {
    return u"完了しました。"_s;
}

QString failed_status_text() {
    return u"失敗しました。"_s;
}

QString cancelled_status_text() {
    return platform::cancelled_text();
}

// The arguments come in the opposite order to the text: failed 2 and count 5 read "5 件中 2
// 件が失敗しました。".
QString some_failed_status_text(int failed, int count) {
    return u"%1 件中 %2 件が失敗しました。"_s.arg(count).arg(failed);
}

void CommandOutcome::begin() {
    failed_ = false;
    cancelled_ = false;
    told_done_ = false;
    listed_ = false;
    listed_count_ = 0;
    listed_failed_ = 0;
}

// The order of the tests is the ranking: failures in a list outrank a plain error box, and an
// error box outranks a cancel. A command that noted nothing counts as done.
QString CommandOutcome::status_text() const {
    // A run's list says how each file went.
    if (listed_ && listed_failed_ > 0) return some_failed_status_text(listed_failed_, listed_count_);
    if (failed_) return failed_status_text();
    // A step back after something was done (a second dialog closed) still leaves it done.
    if (cancelled_ && !told_done_ && !listed_) return cancelled_status_text();
    return done_status_text();
}

void CommandOutcome::info(QWidget* owner, const QString& title, const QString& text) {
    told_done_ = true;
    inner_.info(owner, title, text);
}

// Leaves no note, so a warning by itself neither fails the command nor keeps an earlier cancel
// from showing.
void CommandOutcome::warning(QWidget* owner, const QString& title, const QString& text) {
    inner_.warning(owner, title, text);
}

void CommandOutcome::error(QWidget* owner, const QString& title, const QString& text) {
    // Set before the hook runs, so a status_text read from on_failure already says failed.
    failed_ = true;
    if (on_failure) on_failure();
    inner_.error(owner, title, text);
}

bool CommandOutcome::ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                                platform::DefaultAnswer default_answer) {
    // No is an answer, not a cancel: the command goes on its way with it and says how it ended.
    return inner_.ask_yes_no(owner, title, text, default_answer);
}

QString CommandOutcome::open_file(QWidget* owner, const QString& title, const QString& filter) {
    const QString path = inner_.open_file(owner, title, filter);
    return noted_cancel(path, path.isEmpty());
}

QString CommandOutcome::save_file(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& suggested_name) {
    const QString path = inner_.save_file(owner, title, filter, suggested_name);
    return noted_cancel(path, path.isEmpty());
}

QString CommandOutcome::choose_folder(QWidget* owner, const QString& title) {
    const QString path = inner_.choose_folder(owner, title);
    return noted_cancel(path, path.isEmpty());
}

std::optional<QString> CommandOutcome::ask_text(QWidget* owner, const QString& title,
                                                const QString& label, QChar mask) {
    std::optional<QString> answer = inner_.ask_text(owner, title, label, mask);
    // Worked out before the move: inside one call the order of argument evaluation is not fixed,
    // and the answer might already be emptied. An empty text that was entered is no cancel.
    const bool cancelled = !answer.has_value();
    return noted_cancel(std::move(answer), cancelled);
}

std::optional<int> CommandOutcome::choose_item(QWidget* owner, const QString& title,
                                               const QString& label, const QStringList& items) {
    const std::optional<int> answer = inner_.choose_item(owner, title, label, items);
    return noted_cancel(answer, !answer.has_value());
}

void CommandOutcome::show_results(QWidget* owner, const platform::ResultList& results) {
    listed_ = true;
    listed_count_ = static_cast<int>(results.lines.size());
    // Counted afresh, so a second list within one command replaces the first instead of adding to
    // it.
    listed_failed_ = 0;
    for (const platform::ResultLine& line : results.lines) listed_failed_ += line.failed ? 1 : 0;
    inner_.show_results(owner, results);
}

}  // namespace kessvane::shell
