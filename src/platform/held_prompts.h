#pragma once

#include <QString>
#include <vector>

#include "platform/prompts.h"

namespace kessvane::platform {

// A box that was held back instead of shown.
struct HeldBox {
    enum class Kind { Info, Warning, Error };
    Kind kind;
    QString title;
    QString text;
};

// Prompts that hold back the boxes (info, warning, error) of the operations run through them
// and pass every question and dialog on to `shown`: a run over many files asks what it must as
// it goes, and tells how each file went once, at the end.
class HeldPrompts : public Prompts {
public:
    explicit HeldPrompts(Prompts& shown) : shown_(shown) {}

    // The boxes held since the last call, in the order they came.
    std::vector<HeldBox> take();

    void info(QWidget* owner, const QString& title, const QString& text) override;
    void warning(QWidget* owner, const QString& title, const QString& text) override;
    void error(QWidget* owner, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                    DefaultAnswer default_answer) override;
    QString open_file(QWidget* owner, const QString& title, const QString& filter) override;
    QString save_file(QWidget* owner, const QString& title, const QString& filter,
                      const QString& suggested_name) override;
    QString choose_folder(QWidget* owner, const QString& title) override;
    std::optional<QString> ask_text(QWidget* owner, const QString& title, const QString& label,
                                    QChar mask) override;
    std::optional<int> choose_item(QWidget* owner, const QString& title, const QString& label,
                                   const QStringList& items) override;

private:
    Prompts& shown_;
    std::vector<HeldBox> held_;
};

// "title: text" on one line; the text's own line breaks become blanks.
QString box_line(const QString& title, const QString& text);

}  // namespace kessvane::platform
