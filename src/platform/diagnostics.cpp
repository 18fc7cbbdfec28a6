#include "platform/diagnostics.h"

#include <QStringList>
#include <cstdio>

#include "platform/terminal_text.h"

namespace kessvane::platform {

namespace {

// One write per line, so lines from the card listener's thread never interleave mid-line.
void write_line(Channel channel, const QString& text) {
    std::FILE* stream = channel == Channel::Out ? stdout : stderr;
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString what_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// A description of several lines keeps its line breaks, each line indented under the line that
// says where; any other control in it is escaped like the rest.
QString indented_lines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) line = QStringLiteral("  ") + printable_for_terminal(line);
    return lines.join(u'\n');
}

}  // namespace

// Each kind of line is one line: a line break in what it quotes is escaped too.
void info_line(const QString& text) {
    write_line(Channel::Out, printable_for_terminal(QStringLiteral("[INFO] ") + text));
}

void warning_line(const QString& where, const std::exception& e) {
    write_line(Channel::Err,
               printable_for_terminal(QStringLiteral("[WARN] %1: %2").arg(where, what_of(e))));
}

void report_failure(const QString& where, const QString& what) {
    write_line(Channel::Err, QStringLiteral("[ERROR] ") + printable_for_terminal(where) +
                                 QStringLiteral(":\n") + indented_lines(what));
}

void report_failure(const QString& where, const std::exception& e) {
    report_failure(where, what_of(e));
}

void plain_line(const QString& text, Channel channel) {
    write_line(channel, printable_for_terminal(text));
}

}  // namespace kessvane::platform
