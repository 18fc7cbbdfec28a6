#pragma once

#include <QString>
#include <exception>

namespace kessvane::platform {

// Every line the programs write for a person at the terminal rather than into a box. There
// is no log file: informational lines go to standard output, warnings and failures to the
// error stream, each written whole and flushed at once.
//
//   "[INFO] text"                 info_line        standard output
//   "[WARN] where: what"          warning_line     error stream
//   "[ERROR] where:\n  what"      report_failure   error stream (a failure stopped without a box)
//   "text"                        plain_line       as it stands (the card listener's "[IC] ..."
//                                                  lines, and the lines a caller reads)
//
// Much of what the lines quote comes from outside (file names, a container's memo, failure
// texts): each line is written through printable_for_terminal (platform/terminal_text.h), so
// that nothing in it acts on the terminal. Pass texts unescaped; only the line breaks of a
// failure's description stay line breaks.
enum class Channel { Out, Err };

void info_line(const QString& text);
void warning_line(const QString& where, const std::exception& e);
// A failure that ends here without a box: where it was stopped, then its description
// indented on the next line.
void report_failure(const QString& where, const QString& what);
void report_failure(const QString& where, const std::exception& e);
// A line written as it stands (controls and format characters escaped), for the few lines a
// caller reads as they are.
void plain_line(const QString& text, Channel channel = Channel::Out);

}  // namespace kessvane::platform
