#include "cli/terminal_prompts.h"

#include <QStringList>
#include <iostream>

#include "platform/diagnostics.h"
#include "platform/terminal.h"
#include "platform/terminal_text.h"

namespace kessvane::cli {

// The boxes quote names of files and keys and texts read from files. Each becomes one line
// (box_line: the box's own line breaks become blanks, and so does a line feed inside a name,
// since the two cannot be told apart here); whatever else could act on the terminal is
// escaped, by plain_line for the lines on the standard streams and here for the terminal.
namespace {

QString shown_box(const QString& title, const QString& text) {
    return platform::printable_for_terminal(platform::box_line(title, text));
}

}  // namespace

void TerminalPrompts::info(QWidget*, const QString& title, const QString& text) {
    platform::plain_line(platform::box_line(title, text));
}

void TerminalPrompts::warning(QWidget*, const QString& title, const QString& text) {
    platform::plain_line(platform::box_line(title, text), platform::Channel::Err);
}

void TerminalPrompts::error(QWidget*, const QString& title, const QString& text) {
    platform::plain_line(platform::box_line(title, text), platform::Channel::Err);
}

// The terminal defaults to no whatever the question: a script that feeds no answer must not
// have agreed to anything.
bool TerminalPrompts::ask_yes_no(QWidget*, const QString& title, const QString& text,
                                 platform::DefaultAnswer) {
    const QString question = platform::box_line(title, text);
    auto terminal = platform::Terminal::open();
    if (!terminal) {
        platform::plain_line(question + QStringLiteral(" → いいえ（端末がありません）"),
                             platform::Channel::Err);
        return false;
    }
    std::cout.flush();
    auto answer =
        terminal->read_line(platform::printable_for_terminal(question) + QStringLiteral(" [y/N] "));
    const QString a = answer.value_or(QString()).trimmed().toLower();
    return a == u"y" || a == u"yes";
}

QString TerminalPrompts::open_file(QWidget*, const QString&, const QString&) {
    return std::exchange(next_open_file_, QString());
}

QString TerminalPrompts::save_file(QWidget*, const QString&, const QString&, const QString&) {
    return QString();
}

QString TerminalPrompts::choose_folder(QWidget*, const QString&) {
    return QString();
}

std::optional<QString> TerminalPrompts::ask_text(QWidget*, const QString& title,
                                                 const QString& label, QChar mask) {
    auto terminal = platform::Terminal::open();
    if (!terminal) return std::nullopt;
    return terminal->read_line(shown_box(title, label) + u' ', mask.isNull());
}

std::optional<int> TerminalPrompts::choose_item(QWidget*, const QString& title,
                                                const QString& label, const QStringList& items) {
    auto terminal = platform::Terminal::open();
    if (!terminal) return std::nullopt;
    terminal->write(shown_box(title, label) + u'\n');
    for (int i = 0; i < items.size(); ++i) {
        terminal->write(
            QStringLiteral("  %1) %2\n")
                .arg(QString::number(i + 1), platform::printable_for_terminal(items[i])));
    }
    auto answer = terminal->read_line(QStringLiteral("番号: "));
    bool ok = false;
    const int n = answer.value_or(QString()).trimmed().toInt(&ok);
    if (!ok || n < 1 || n > items.size()) return std::nullopt;
    return n - 1;
}

}  // namespace kessvane::cli
