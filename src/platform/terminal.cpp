#include "platform/terminal.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/secure_bytes.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kessvane::platform {

namespace {

// A line that may hold a password. It grows by moving into a larger buffer and wiping the
// old one, so that no copy is left in freed memory, and it is wiped when it goes.
class SecretLine {
public:
    void push(char ch) {
        if (used_ == bytes_.size()) {
            SecureBytes bigger(std::max<std::size_t>(INITIAL_SIZE, bytes_.size() * 2));
            if (used_ > 0) std::memcpy(bigger.data(), bytes_.data(), used_);
            bytes_ = std::move(bigger);
        }
        bytes_.data()[used_++] = static_cast<unsigned char>(ch);
    }
    bool empty() const { return used_ == 0; }
    // The text without the CR of a CR LF line end. The caller wipes the QString.
    QString text() const {
        std::size_t n = used_;
        if (n > 0 && bytes_.data()[n - 1] == '\r') --n;
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes_.data()),
                                 static_cast<qsizetype>(n));
    }

private:
    static constexpr std::size_t INITIAL_SIZE = 128;
    SecureBytes bytes_;
    std::size_t used_ = 0;
};

int read_byte(int fd, char* ch) {
#ifdef _WIN32
    return ::_read(fd, ch, 1);
#else
    return static_cast<int>(::read(fd, ch, 1));
#endif
}

// One line from a file descriptor, a byte at a time and past any buffering of the C++
// streams: nothing after the line end is taken, so the next reader (the file password after
// the master password) finds it still there, and no stream buffer keeps a copy. True when
// the line ended in LF, false at end of input.
bool read_line_from(int fd, SecretLine& line) {
    char ch = 0;
    for (;;) {
        const int n = read_byte(fd, &ch);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (ch == '\n') return true;
        line.push(ch);
        OPENSSL_cleanse(&ch, sizeof ch);
    }
}

}  // namespace

std::optional<QString> read_stdin_line() {
    SecretLine line;
    if (!read_line_from(0, line) && line.empty()) return std::nullopt;
    return line.text();
}

#ifdef _WIN32

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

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
    if (!echo) write(QStringLiteral("\n"));
    QString text = QString::fromStdWString(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    if (!ok) return std::nullopt;
    return text;
}

#else

void use_utf8_console() {}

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
    other.fd_ = -1;
}

void Terminal::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    qsizetype done = 0;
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
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    SecretLine line;
    const bool ok = read_line_from(fd_, line);
    if (restore) tcsetattr(fd_, TCSAFLUSH, &saved);
    if (!ok) return std::nullopt;
    return line.text();
}

#endif

}  // namespace kessvane::platform
