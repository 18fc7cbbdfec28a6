#pragma once

#include <QString>
#include <functional>

#include "platform/prompts.h"

namespace kessvane::shell {

// How a command of the main window ended, as its own boxes told the user: every command says
// a failure in an error box, a cancel by the dialog or prompt the user closed, and a run over
// several files in its list of results. The status line sums that up in a few words instead of
// calling every end a success.
//
// It stands between the window's commands and the boxes: every call goes on to `inner`
// unchanged, and what it tells is noted for the command that runs.
class CommandOutcome : public platform::Prompts {
public:
    explicit CommandOutcome(platform::Prompts& inner) : inner_(inner) {}

    // A command starts: nothing is noted yet.
    void begin();
    // The status line for the command that returned: done, failed, cancelled, or how many of a
    // run's files failed.
    QString status_text() const;
    // Called just before an error box shows, so that nothing on screen still reads as success.
    std::function<void()> on_failure;

    void info(QWidget* owner, const QString& title, const QString& text) override;
    void warning(QWidget* owner, const QString& title, const QString& text) override;
    void error(QWidget* owner, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                    platform::DefaultAnswer default_answer) override;
    QString open_file(QWidget* owner, const QString& title, const QString& filter) override;
    QString save_file(QWidget* owner, const QString& title, const QString& filter,
                      const QString& suggested_name) override;
    QString choose_folder(QWidget* owner, const QString& title) override;
    std::optional<QString> ask_text(QWidget* owner, const QString& title, const QString& label,
                                    QChar mask) override;
    std::optional<int> choose_item(QWidget* owner, const QString& title, const QString& label,
                                   const QStringList& items) override;
    void show_results(QWidget* owner, const platform::ResultList& results) override;

private:
    // A dialog or prompt answered with nothing: the user stepped back.
    template <typename T>
    T noted_cancel(T answer, bool cancelled) {
        if (cancelled) cancelled_ = true;
        return answer;
    }

    platform::Prompts& inner_;
    bool failed_ = false;
    bool cancelled_ = false;
    bool told_done_ = false;
    // A run over several files: how many it listed, and how many of them did not succeed.
    bool listed_ = false;
    int listed_count_ = 0;
    int listed_failed_ = 0;
};

// The status line's words for each way a command ends.
QString done_status_text();
QString failed_status_text();
QString cancelled_status_text();
QString some_failed_status_text(int failed, int count);

}  // namespace kessvane::shell
