/*
 * Gets commands their passwords and turns failures into an error line and an exit status. The
 * password readers return nothing when they got none. read_password() and password_from_source()
 * also set `status`, which counts only in that case: read_password() leaves EXIT_USAGE in it even
 * on success.
 */
#include "cli/cli_session.h"

#include <QDir>
#include <QFileInfo>

#include "cli/cli_command.h"
#include "cli/cli_progress.h"
#include "keys/key_decryptor.h"
#include "keys/rsa_key.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "platform/terminal.h"

namespace kessvane::cli {

void cli_error(const QString& text) {
    // Messages are written for boxes too: their own line breaks become blanks here, as on the
    // lines of the boxes themselves (TerminalPrompts).
    platform::plain_line(QStringLiteral("kessvane-cli: ") + platform::one_line(text),
                         platform::Channel::Err);
}

int status_of_fault(container::ReadFault fault) {
    // Without a default, a compiler can warn when a new fault is not handled here.
    switch (fault) {
        case container::ReadFault::NotContainer:
        case container::ReadFault::Unreadable:
            return EXIT_USAGE;
        case container::ReadFault::Damaged:
            return EXIT_DAMAGED;
        case container::ReadFault::ChainUnreadable:
        case container::ReadFault::Other:
            break;
    }
    return EXIT_FAILED;
}

QString about_file(const QString& path, const QString& reason) {
    const QString shown = QDir::toNativeSeparators(path);
    // The reason has to spell the path with native separators to match. For a.vqel, "cannot open
    // a.vqel" stays as it is, while "cut short" becomes "a.vqel: cut short".
    if (reason.contains(shown)) return reason;
    return shown + QStringLiteral(": ") + reason;
}

// The casts look at the real type of the exception, so pass the caught object by reference; a copy
// made as std::exception would match none of them.
int status_of_key_failure(const std::exception& e) {
    if (dynamic_cast<const keys::UnusableKeyError*>(&e) ||
        dynamic_cast<const keys::UnfitKeyError*>(&e) ||
        dynamic_cast<const platform::CredentialStoreError*>(&e))
        return EXIT_KEY_UNUSABLE;
    return EXIT_FAILED;
}

bool all_files_readable(const QStringList& paths) {
    bool ok = true;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (!info.isFile() || !info.isReadable()) {
            cli_error(
                QStringLiteral("%1: ファイルを読み込めません").arg(QDir::toNativeSeparators(p)));
            // Goes on after a bad path, so that one run names all of them.
            ok = false;
        }
    }
    return ok;
}

std::optional<QString> CliSession::read_password(bool from_stdin, bool confirm, int& status) {
    status = EXIT_USAGE;
    if (from_stdin) {
        auto line = platform::read_stdin_line();
        if (!line) cli_error(QStringLiteral("標準入力からパスワードを読み取れません"));
        return line;
    }
    auto terminal = platform::Terminal::open();
    if (!terminal) {
        cli_error(
            QStringLiteral("端末がありません。パスワードは --password-stdin で渡してください"));
        return std::nullopt;
    }
    auto password = terminal->read_line(QStringLiteral("パスワード: "), false);
    if (!password) return std::nullopt;
    if (confirm) {
        auto again = terminal->read_line(QStringLiteral("パスワード（確認）: "), false);
        // A missing second entry compares unequal to the first, so it ends as a mismatch too.
        const bool same = again == password;
        if (again) platform::wipe(*again);
        if (!same) {
            platform::wipe(*password);
            cli_error(QStringLiteral("パスワードが一致しません"));
            status = EXIT_FAILED;
            return std::nullopt;
        }
    }
    return password;
}

std::optional<auth::SourcePassword> CliSession::password_from_source(
    const auth::PasswordSourceKind& kind, bool pin_from_stdin, int& status) {
    status = EXIT_USAGE;
    // Opened only to see whether there is a terminal, before the person is asked to present
    // anything.
    if (!pin_from_stdin && !platform::Terminal::open()) {
        cli_error(QStringLiteral("端末がありません。--password-source %1 は PIN などを端末で"
                                 "尋ねます（--pin-stdin なら標準入力から読みます）")
                      .arg(kind.id));
        return std::nullopt;
    }
    prompts.info(nullptr, kind.texts.title, kind.texts.started);
    auth::Conversation talk{
        ctx,
        [](const QString& line) { platform::plain_line(line, platform::Channel::Err); },
        {},
        {},
    };
    // The prompt text is dropped, as standard input has nobody to read it.
    if (pin_from_stdin) talk.ask_pin = [](const QString&) { return platform::read_stdin_line(); };
    // From here on an end without a password is a failed operation rather than a usage error, be
    // it nothing detected, a cancelled wait or an error.
    status = EXIT_FAILED;
    try {
        const std::shared_ptr<auth::PasswordSource> source = kind.make();
        // Ctrl+C and SIGTERM end the wait as they end any work.
        const std::unique_ptr<auth::SourcePresence> presence = source->detect(cancel_requested());
        if (!presence) return std::nullopt;
        std::optional<auth::SourcePassword> password = source->unlock(*presence, talk);
        if (password) status = EXIT_OK;
        return password;
    } catch (const platform::CancelledError&) {
        return std::nullopt;
    } catch (const platform::Error& e) {
        cli_error(e.message());
        return std::nullopt;
    }
}

// Prints no error and sets no status: a missing terminal and a missing line look alike to the
// caller, who has to report them.
std::optional<QString> CliSession::read_master_password(bool from_stdin, const QString& prompt) {
    if (from_stdin) return platform::read_stdin_line();
    auto terminal = platform::Terminal::open();
    if (!terminal) return std::nullopt;
    return terminal->read_line(prompt, false);
}

}  // namespace kessvane::cli
