#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace kessvane::platform {

// The answer a bare Enter gives to a question. No for every question whose Yes destroys or
// exposes something, so that a reflexive key press loses nothing.
enum class DefaultAnswer { Yes, No };

// One line of a list of results: what was worked on, and how it went.
struct ResultLine {
    QString item;
    QString result;
    bool failed = false;
};

// The results of a run over many items: the counts on top, a line per item, and the whole as
// plain text for a front end that shows text.
struct ResultList {
    QString title;
    QString heading;
    std::vector<ResultLine> lines;
    bool all_done = true;
    QString text;
};

// Every message box and dialog the program shows goes through this interface, so that
// logic can be driven by tests (FakePrompts) and by the terminal (kessvane-cli).
// `owner` is the window that owns the box; nullptr means a box that belongs to no window.
// File dialogs answer an empty string when cancelled. `filter` uses Qt's filter syntax,
// e.g. "暗号化ファイル (*.vqel *.vqelwav)"; an empty filter means no file-type filter.
class Prompts {
public:
    virtual ~Prompts() = default;

    virtual void info(QWidget* owner, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* owner, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* owner, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                            DefaultAnswer default_answer) = 0;

    virtual QString open_file(QWidget* owner, const QString& title, const QString& filter) = 0;
    virtual QString save_file(QWidget* owner, const QString& title, const QString& filter,
                              const QString& suggested_name) = 0;
    virtual QString choose_folder(QWidget* owner, const QString& title) = 0;

    // A text prompt. A non-null `mask` hides what is typed, showing that character for each
    // one typed ("*", "●"); a null QChar shows the text. Nothing when cancelled.
    virtual std::optional<QString> ask_text(QWidget* owner, const QString& title,
                                            const QString& label, QChar mask) = 0;
    // A choice from a list; the index of the chosen item, nothing when cancelled.
    virtual std::optional<int> choose_item(QWidget* owner, const QString& title,
                                           const QString& label, const QStringList& items) = 0;
    // The results of a run; by default the text, in an information box when all went well
    // and a warning otherwise.
    virtual void show_results(QWidget* owner, const ResultList& results);
};

// A box's title and text, written once for the box and for any line that tells the same (a
// summary, the terminal).
struct BoxText {
    QString title;
    QString text;

    bool operator==(const BoxText&) const = default;
};

// What an operation tells the user once it is over, in the order its boxes come: the error that
// says why it did not do its work, the warnings, then the good news (information boxes).
struct Report {
    std::optional<BoxText> error;
    std::vector<BoxText> warnings;
    std::vector<BoxText> done;
};

// The boxes of `report`, in order.
void show_report(Prompts& prompts, QWidget* owner, const Report& report);

// `text` on one line: its line breaks become blanks (blank lines and the blanks around a
// break go). What a line on a terminal or in a log makes of a message written for a box.
QString one_line(const QString& text);

// "title: text" on one line (one_line).
QString box_line(const QString& title, const QString& text);
inline QString box_line(const BoxText& box) {
    return box_line(box.title, box.text);
}

}  // namespace kessvane::platform
