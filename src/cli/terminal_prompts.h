#pragma once

#include <QString>

#include "platform/prompts.h"

namespace kessvane::cli {

// Prompts for a terminal: information goes to standard output and warnings and errors to the
// error stream, one line each; questions are asked on the terminal, and without one the answer
// is "no" (or cancel). Paths come from the command line, so file dialogs are answered with the
// path that the command set beforehand, once.
class TerminalPrompts : public platform::Prompts {
public:
    // The answer to the next open_file question.
    void answer_next_open_file(const QString& path) { next_open_file_ = path; }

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

private:
    QString next_open_file_;
};

}  // namespace kessvane::cli
