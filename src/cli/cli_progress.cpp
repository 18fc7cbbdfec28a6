#include "cli/cli_progress.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <QElapsedTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace kessvane::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

// The one stop of the command. A signal handler may do no more than note the signal (asking a
// stop_source is not safe there), so a thread of its own turns the note into the stop.
std::stop_source& cancel_source() {
    static std::stop_source source;
    return source;
}

void watch_for_signal(const std::stop_token& done) {
    while (!done.stop_requested()) {
        if (g_signal != 0) {
            cancel_source().request_stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

#ifdef _WIN32
// Windows tells a console program of Ctrl+C and Ctrl+Break on a thread of its own; the
// numbers are those of the signals a POSIX terminal sends for them.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            g_signal = SIGINT;
            return TRUE;
        case CTRL_BREAK_EVENT:
            g_signal = SIGTERM;
            return TRUE;
        default:
            return FALSE;
    }
}
#else
extern "C" void on_cancel_signal(int signal) {
    g_signal = signal;
}
#endif

constexpr qint64 REDRAW_MS = 200;

bool isatty_stderr() {
#ifdef _WIN32
    return ::_isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

void write_err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

void install_cancel_signals() {
    // Ends (and is joined) when the program does.
    static const std::jthread watcher(watch_for_signal);
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_cancel_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for a line gives up at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int cancel_signal() {
    return g_signal;
}

std::stop_token cancel_requested() {
    return cancel_source().get_token();
}

TerminalRunner::TerminalRunner(bool quiet) : show_(!quiet && isatty_stderr()) {}

void TerminalRunner::run(const std::function<void(const platform::Work&)>& job) {
    QElapsedTimer clock;
    clock.start();
    qint64 last_draw = -REDRAW_MS;
    bool drawn = false;
    platform::Work::Progress progress;
    if (show_) {
        progress = [&](platform::Phase, qint64 done, qint64 total) {
            const qint64 now = clock.elapsed();
            if (now - last_draw < REDRAW_MS && done < total) return;
            last_draw = now;
            drawn = true;
            write_err(QStringLiteral("\r\x1b[K") +
                      platform::progress_text(done, total, static_cast<double>(now) / 1000.0));
        };
    }
    const platform::Work work(progress,
                              [stop = cancel_requested()] { return stop.stop_requested(); });
    struct ClearLine {
        bool& drawn;
        ~ClearLine() {
            if (drawn) write_err(QStringLiteral("\r\x1b[K"));
        }
    } clear{drawn};
    job(work);
}

}  // namespace kessvane::cli
