#pragma once

#include "platform/prompts.h"

namespace kessvane::ui {

// The real Qt dialogs and message boxes. File dialogs are Qt's own rather than the system's,
// so that they speak the program's language whatever the system's is; each one starts in the
// folder the previous one ended in (the working folder at first).
class QtPrompts : public platform::Prompts {
public:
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
    QString remember_file_folder(const QString& chosen_file);

    QString last_folder_;
};

}  // namespace kessvane::ui
