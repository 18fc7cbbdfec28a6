/*
 * Reads lines from standard input or from the terminal itself, with one Windows and one POSIX
 * implementation chosen at compile time. Opening the terminal by its device name keeps prompts
 * working while the standard streams are redirected. A Terminal owns what open() acquired: moving
 * hands it over, and the destructor closes it. Raw input is converted to QString before its buffer
 * is wiped, so clearing the returned text is up to the caller.
 */
#include "terminal.h"

#include <openssl/crypto.h>

#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kessvane {

namespace {

QString without_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    QString text = QString::fromStdString(line);
    // The raw line may hold a password: wipe it before the buffer is freed.
    OPENSSL_cleanse(line.data(), line.size());
    return text;
}

}  // namespace

// An empty line gives an empty string; nullopt means that nothing was left to read. A last line
// without a line feed still counts.
std::optional<QString> read_stdin_line() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return without_line_end(line);
}

#ifdef _WIN32

std::optional<Terminal> Terminal::open() {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        return std::nullopt;
    }
    Terminal t;
    t.in_ = in;
    t.out_ = out;
    return t;
}

Terminal::~Terminal() {
    if (in_) CloseHandle(in_);
    if (out_) CloseHandle(out_);
}

Terminal::Terminal(Terminal&& other) noexcept : in_(other.in_), out_(other.out_) {
    other.in_ = other.out_ = nullptr;
}

void Terminal::write(const QString& text) {
    DWORD written = 0;
    WriteConsoleW(out_, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::optional<QString> Terminal::read_line(const QString& prompt, bool echo) {
    write(prompt);
    DWORD mode = 0;
    GetConsoleMode(in_, &mode);
    // Clears the echo bit alone; the saved mode goes back after the loop, however that ended.
    if (!echo) SetConsoleMode(in_, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring line;
    wchar_t ch = 0;
    DWORD got = 0;
    bool ok = false;
    while (ReadConsoleW(in_, &ch, 1, &got, nullptr) && got == 1) {
        if (ch == L'\n') {
            ok = true;
            break;
        }
        if (ch != L'\r') line.push_back(ch);
    }
    SetConsoleMode(in_, mode);
    // The Enter key was not shown either, so the next output would continue on the prompt's line.
    if (!echo) write(QStringLiteral("\n"));
    QString text = QString::fromStdWString(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    if (!ok) return std::nullopt;
    return text;
}

#else

std::optional<Terminal> Terminal::open() {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Terminal t;
    t.fd_ = fd;
    return t;
}

Terminal::~Terminal() {
    if (fd_ >= 0) ::close(fd_);
}

Terminal::Terminal(Terminal&& other) noexcept : fd_(other.fd_) {
    // -1 keeps the destructor of the moved-from object from closing the descriptor; 0 would not
    // do, being a valid one.
    other.fd_ = -1;
}

void Terminal::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    qsizetype done = 0;
    // write may take only a part: after 6 of 10 bytes the next call sends the other 4.
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

std::optional<QString> Terminal::read_line(const QString& prompt, bool echo) {
    write(prompt);
    termios saved{};
    const bool restore = !echo && tcgetattr(fd_, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the line feed while ECHO is off. TCSAFLUSH below also drops input
        // that arrived earlier and was not read.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool ok = false;
    char ch = 0;
    while (::read(fd_, &ch, 1) == 1) {
        if (ch == '\n') {
            ok = true;
            break;
        }
        line.push_back(ch);
    }
    if (restore) tcsetattr(fd_, TCSAFLUSH, &saved);
    // Called before the test of ok so that an unfinished line is wiped as well.
    QString text = without_line_end(line);
    if (!ok) return std::nullopt;
    return text;
}

#endif

}  // namespace kessvane
