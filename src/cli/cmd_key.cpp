// key: the security keys that hold the file password.

#include "cli/cmd_key.h"

#include <iostream>

#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

#include "auth/key_reseal.h"
#include "auth/recovery_code_file.h"
#include "auth/security_keys.h"
#include "cli/cli_session.h"
#include "cli/file_batch.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/terminal.h"
#include "platform/terminal_text.h"
#include "platform/work.h"

namespace kessvane::cli {

namespace {

using namespace Qt::Literals::StringLiterals;

// Manages security keys by turning each subcommand into calls on auth::SecurityKeys. run_key
// builds one KeyConversation, whose callbacks carry messages, the PIN and a new recovery code
// between the keys and the person, and then picks the subcommand by its name and number of
// arguments. Enrolling, and removing a key while others remain, can produce a new code, so both
// get its destination from code_shower before any key is asked. Wrong usage, an unknown name or a
// missing terminal for such a step ends with EXIT_USAGE, while operations that fail end with
// EXIT_FAILED.
const QString PIN_STDIN = u"pin-stdin"_s;
const QString CODE_STDIN = u"code-stdin"_s;
const QString CODE_OUT = u"code-out"_s;
const QString YES = u"yes"_s;
// Shared by the parser's help, the command's entry and the usage error in run_key, so the three
// stay alike.
const QString USAGE = u"enroll | list | add | remove NAME | recover | reseal PATH..."_s;

void add_key_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(u"SUBCOMMAND"_s, USAGE);
    parser.addOption({PIN_STDIN, u"キーの PIN を端末からではなく標準入力の 1 行から読みます"_s});
    parser.addOption({CODE_STDIN,
                      u"recover の回復コードを端末からではなく標準入力の 1 行から"
                      u"読みます"_s});
    parser.addOption({CODE_OUT,
                      u"enroll と remove の新しい回復コードを、端末ではなく新しく作るファイル"
                      u"（所有者だけが読める）に書きます。既にあるファイルには書きません"_s,
                      u"FILE"_s});
    parser.addOption({YES, u"remove の確認を省きます（端末がないときに必要です）"_s});
}

// Where a new recovery code goes: the controlling terminal, or the file --code-out names,
// created for it alone. Never standard output or error, which may be a log. Nothing (after an
// error line) when neither can take it; checked before any key is asked.
std::optional<std::function<bool(const QString&)>> code_shower(CliSession& s) {
    // Returns the function that will deliver the code later. The function answers true once the
    // code counts as delivered, and false when the person did not confirm it.
    if (s.options.isSet(CODE_OUT)) {
        const QString path = s.options.value(CODE_OUT);
        // exists() follows links and is false for a link whose target is gone, so isSymLink is
        // needed to refuse that case too.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            cli_error(u"%1: 既にあるファイルには回復コードを書きません"_s.arg(path));
            return std::nullopt;
        }
        // path is captured by value because the function is called after code_shower has returned.
        return [path](const QString& code) {
            auth::write_recovery_code_file(path, code);
            platform::plain_line(u"新しい回復コードを %1 に書きました。紙に書き写して"
                                 u"安全な場所に保管し、ファイルは消してください。"_s.arg(path),
                                 platform::Channel::Err);
            return true;
        };
    }
    // Opened here just to learn whether a terminal exists; the function below opens its own when
    // the code is ready.
    if (!platform::Terminal::open()) {
        cli_error(u"端末がありません。回復コードは端末にだけ表示します。"
                  u"ファイルに書くには --code-out FILE を指定してください"_s);
        return std::nullopt;
    }
    return [](const QString& code) {
        std::optional<platform::Terminal> terminal = platform::Terminal::open();
        // The terminal may have gone since the first test. This throws instead of returning false,
        // so run_key prints the message.
        if (!terminal) throw platform::Error(u"端末がありません。"_s);
        terminal->write(auth::recovery_code_notice(code) + u"\n\n"_s);
        // Typed back, one group: the person has it, not only the screen.
        const int group = QRandomGenerator::global()->bounded(11) + 1;
        const QString expected = code.split(u'-').value(group - 1);
        for (int tries = 0; tries < 3; ++tries) {
            std::optional<QString> typed = terminal->read_line(
                u"控えたことを確かめるため、左から %1 組目の 5 文字を入力してください: "_s.arg(
                    group));
            // The end of input gives up at once, whatever tries are left.
            if (!typed) return false;
            // Spaces around the group and lower case are accepted: " ab12c " matches "AB12C". The
            // expected group is compared as it is, so the code has to be in upper case.
            const bool same = typed->trimmed().toUpper() == expected;
            // Wiped after the comparison and before the branch, so a right and a wrong answer are
            // both cleared.
            platform::wipe(*typed);
            if (same) {
                // The code leaves the screen once it is confirmed.
                terminal->write(u"\x1b[2J\x1b[H"_s);
                return true;
            }
            terminal->write(u"違います。\n"_s);
        }
        return false;
    };
}

QString local_time(const QDateTime& t) {
    // An invalid time gives "-", so a line of the list keeps its number of columns.
    return t.isValid() ? t.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : u"-"_s;
}

int key_list(const auth::SecurityKeys& keys) {
    const std::vector<auth::EnrolledKey> listed = keys.list();
    if (listed.empty()) {
        // Goes to standard error so that standard output stays empty for a script; having no keys
        // is not a failure.
        platform::plain_line(u"登録されているセキュリティキーはありません。"_s,
                             platform::Channel::Err);
        return EXIT_OK;
    }
    for (const auth::EnrolledKey& k : listed) {
        // One line per key with four fields between tabs. The name is made printable first, as it
        // is free text.
        std::cout << QStringList{platform::printable_for_terminal(k.name), local_time(k.enrolled),
                                 local_time(k.last_used), k.pin ? u"PIN+タッチ"_s : u"タッチ"_s}
                         .join(u'\t')
                         .toStdString()
                  << '\n';
    }
    std::cout.flush();
    return EXIT_OK;
}

// Settles everything that can be refused before a key is touched: the name, the place for a new
// code, then the confirmation. The order keeps a refusal from leaving the work half done.
int key_remove(CliSession& s, auth::SecurityKeys& keys, auth::KeyConversation& talk,
               const QString& name) {
    const std::vector<auth::EnrolledKey> listed = keys.list();
    // The name must match exactly, including case. found points into listed, which has to live
    // until the removal below.
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const auth::EnrolledKey& k) { return k.name == name; });
    if (found == listed.end()) {
        cli_error(u"%1: 登録されていないセキュリティキーです"_s.arg(name));
        return EXIT_USAGE;
    }
    // With a single key enrolled, no other key remains to be given a new secret, so no new code
    // has to be shown.
    const bool last = listed.size() == 1;
    // Where the new code goes is settled before anything is asked.
    if (!last) {
        std::optional<std::function<bool(const QString&)>> show = code_shower(s);
        if (!show) return EXIT_USAGE;
        talk.show_code = std::move(*show);
    }
    if (!s.options.isSet(YES)) {
        if (!platform::Terminal::open()) {
            cli_error(u"端末がありません。確認なしで削除するには --yes を指定してください"_s);
            return EXIT_USAGE;
        }
        if (!s.ctx.prompts.ask_yes_no(nullptr, u"セキュリティキー"_s,
                                      auth::remove_key_question(s.ctx, name, last),
                                      platform::DefaultAnswer::No)) {
            platform::plain_line(u"削除をやめました。"_s, platform::Channel::Err);
            // Declining counts as a failure, so a script can tell that the key is still enrolled.
            return EXIT_FAILED;
        }
    }
    // Removal goes by credential, not by name; the name served to find the entry.
    if (!keys.remove(found->credential_id, talk)) return EXIT_FAILED;
    platform::plain_line(
        last ? u"セキュリティキー「%1」の登録を削除しました。"_s.arg(name)
             : u"セキュリティキー「%1」の登録を削除し、残りのキーに新しい鍵を預けました。"
               u"これまでのファイルは kessvane-cli key reseal で新しい鍵に切り替えられます。"_s.arg(
                   name),
        platform::Channel::Err);
    return EXIT_OK;
}

int key_reseal(auth::SecurityKeys& keys, auth::KeyConversation& talk, const QStringList& paths) {
    // Tested for the whole list before any key is asked, so a mistyped path does not cost a touch.
    if (!all_paths_exist(paths)) return EXIT_USAGE;
    const auto done = auth::reseal_with_keys(keys, talk, paths);
    if (!done) return EXIT_FAILED;
    for (const container::ResealedFile& f : *done) {
        // A file that failed is named here and the loop goes on, so the summary still covers the
        // full list. With 3 files and 1 failure, one error line is followed by the summary and the
        // result is EXIT_FAILED.
        if (f.outcome == container::ResealOutcome::Failed)
            cli_error(about_file(f.path, f.reason));
    }
    platform::plain_line(container::reseal_summary_text(*done), platform::Channel::Err);
    const bool all_done =
        std::none_of(done->begin(), done->end(), [](const container::ResealedFile& f) {
            return f.outcome == container::ResealOutcome::Failed;
        });
    return all_done ? EXIT_OK : EXIT_FAILED;
}

std::optional<QString> read_code(CliSession& s) {
    // Standard input is tried first, so a recovery works without a terminal. When --pin-stdin is
    // given too, the code has to come before the PIN, because run_key reads it before it calls
    // add.
    if (s.options.isSet(CODE_STDIN)) return platform::read_stdin_line();
    auto terminal = platform::Terminal::open();
    if (!terminal) {
        cli_error(u"端末がありません。回復コードは --code-stdin で標準入力から渡せます"_s);
        return std::nullopt;
    }
    return terminal->read_line(u"回復コード: "_s, false);
}

int run_key(CliSession& s) {
    const QStringList args = s.arguments();
    // first() needs at least one argument to be present.
    const QString& sub = args.first();
    // The callbacks for the PIN and the new code start out empty and are set below when an option
    // or a subcommand calls for them.
    auth::KeyConversation talk{
        s.ctx,
        [](const QString& line) { platform::plain_line(line, platform::Channel::Err); },
        {},
        {},
    };
    if (s.options.isSet(PIN_STDIN))
        talk.ask_pin = [](const QString&) { return platform::read_stdin_line(); };
    try {
        // Built inside the try block, so a failure to construct it is reported like that of any
        // subcommand.
        auth::SecurityKeys keys;
        // Each test includes the number of arguments, so "list" with an extra word or "remove"
        // without a name falls through to the usage error.
        if (sub == u"list" && args.size() == 1) return key_list(keys);
        if (sub == u"remove" && args.size() == 2) return key_remove(s, keys, talk, args[1]);
        if (sub == u"reseal" && args.size() >= 2) return key_reseal(keys, talk, args.mid(1));
        bool done = false;
        if (sub == u"enroll" && args.size() == 1) {
            std::optional<std::function<bool(const QString&)>> show = code_shower(s);
            if (!show) return EXIT_USAGE;
            talk.show_code = std::move(*show);
            done = keys.enroll(talk);
        } else if (sub == u"add" && args.size() == 1) {
            // add and recover share one method; the recovery code is what sets them apart, and
            // here there is none.
            done = keys.add(talk, std::nullopt);
        } else if (sub == u"recover" && args.size() == 1) {
            std::optional<QString> code = read_code(s);
            if (!code) return EXIT_FAILED;
            done = keys.add(talk, code);
            platform::wipe(*code);
        } else {
            cli_error(u"使い方: kessvane-cli key "_s + USAGE);
            return EXIT_USAGE;
        }
        if (done && sub != u"enroll") platform::plain_line(u"セキュリティキーを登録しました。"_s);
        return done ? EXIT_OK : EXIT_FAILED;
    } catch (const platform::CancelledError& e) {
        // Handlers are tried in order, so the one for cancellation stands before the general one
        // and prints its own message.
        cli_error(e.message());
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        cli_error(platform::error_text(e));
        return EXIT_FAILED;
    }
}

}  // namespace

CliCommand key_command() {
    return {
        u"key"_s,
        USAGE,
        u"ファイルのパスワードを預けるセキュリティキーを登録・一覧・削除・回復し、"
        u"削除の前のファイルを新しい鍵で暗号化し直します"_s,
        add_key_options,
        run_key,
    };
}

}  // namespace kessvane::cli
