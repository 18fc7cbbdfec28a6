#pragma once

#include <QString>
#include <optional>

namespace kessvane::platform {

// The controlling terminal (/dev/tty, or the console on Windows), apart from standard input
// and output so that questions reach the user even when those are redirected.
class Terminal {
public:
    // Nothing when the process has no terminal.
    static std::optional<Terminal> open();
    ~Terminal();
    Terminal(Terminal&& other) noexcept;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    Terminal& operator=(Terminal&&) = delete;

    void write(const QString& text);
    // One line without its line end; nothing at end of input. `echo` false hides the typing.
    // The line may be a password: the caller wipes it (platform/secure_bytes.h) after use.
    std::optional<QString> read_line(const QString& prompt, bool echo = true);

private:
    Terminal() = default;
#ifdef _WIN32
    void* in_ = nullptr;
    void* out_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Standard output and error carry UTF-8 (what the program writes) whether they are a
// console or redirected: on Windows the console is switched to the UTF-8 code page, which
// it shows Japanese text in; elsewhere there is nothing to do.
void use_utf8_console();

// One line of standard input without its line end (LF or CR LF); nothing at end of input.
// Reads no further than the line end; the caller wipes the line after use.
std::optional<QString> read_stdin_line();

}  // namespace kessvane::platform
