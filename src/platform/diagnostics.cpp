#include "platform/diagnostics.h"

#include <cstdio>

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

}  // namespace

void info_line(const QString& text) {
    write_line(Channel::Out, QStringLiteral("[INFO] ") + text);
}

void warning_line(const QString& where, const std::exception& e) {
    write_line(Channel::Err, QStringLiteral("[WARN] %1: %2").arg(where, what_of(e)));
}

void report_failure(const QString& where, const QString& what) {
    write_line(Channel::Err, QStringLiteral("[ERROR] %1:\n  %2").arg(where, what));
}

void report_failure(const QString& where, const std::exception& e) {
    report_failure(where, what_of(e));
}

void plain_line(const QString& text, Channel channel) {
    write_line(channel, text);
}

}  // namespace kessvane::platform
