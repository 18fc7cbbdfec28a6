// key: the security keys that hold the file password.

#include "cli/cmd_key.h"

#include <iostream>

#include "auth/security_keys.h"
#include "cli/cli_session.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/terminal.h"
#include "platform/terminal_text.h"
#include "platform/work.h"

namespace kessvane::cli {

namespace {

using namespace Qt::Literals::StringLiterals;

const QString PIN_STDIN = u"pin-stdin"_s;
const QString CODE_STDIN = u"code-stdin"_s;
const QString USAGE = u"enroll | list | add | remove NAME | recover"_s;

void add_key_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(u"SUBCOMMAND"_s, USAGE);
    parser.addOption({PIN_STDIN, u"キーの PIN を端末からではなく標準入力の 1 行から読みます"_s});
    parser.addOption({CODE_STDIN,
                      u"recover の回復コードを端末からではなく標準入力の 1 行から"
                      u"読みます"_s});
}

QString local_time(const QDateTime& t) {
    return t.isValid() ? t.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : u"-"_s;
}

int key_list(const auth::SecurityKeys& keys) {
    const std::vector<auth::EnrolledKey> listed = keys.list();
    if (listed.empty()) {
        platform::plain_line(u"登録されているセキュリティキーはありません。"_s,
                             platform::Channel::Err);
        return EXIT_OK;
    }
    for (const auth::EnrolledKey& k : listed) {
        std::cout << QStringList{platform::printable_for_terminal(k.name), local_time(k.enrolled),
                                 local_time(k.last_used), k.pin ? u"PIN+タッチ"_s : u"タッチ"_s}
                         .join(u'\t')
                         .toStdString()
                  << '\n';
    }
    std::cout.flush();
    return EXIT_OK;
}

int key_remove(auth::SecurityKeys& keys, const QString& name) {
    const std::vector<auth::EnrolledKey> listed = keys.list();
    for (const auth::EnrolledKey& k : listed) {
        if (k.name == name) {
            keys.remove(k.credential_id);
            platform::plain_line(u"セキュリティキー「%1」の登録を削除しました。"_s.arg(name));
            return EXIT_OK;
        }
    }
    cli_error(u"%1: 登録されていないセキュリティキーです"_s.arg(name));
    return EXIT_USAGE;
}

std::optional<QString> read_code(CliSession& s) {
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
    const QString& sub = args.first();
    auth::KeyConversation talk{
        s.ctx,
        [](const QString& line) { platform::plain_line(line, platform::Channel::Err); },
        {},
    };
    if (s.options.isSet(PIN_STDIN))
        talk.ask_pin = [](const QString&) { return platform::read_stdin_line(); };
    try {
        auth::SecurityKeys keys;
        if (sub == u"list" && args.size() == 1) return key_list(keys);
        if (sub == u"remove" && args.size() == 2) return key_remove(keys, args[1]);
        bool done = false;
        if (sub == u"enroll" && args.size() == 1) {
            done = keys.enroll(talk);
        } else if (sub == u"add" && args.size() == 1) {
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
        u"ファイルのパスワードを預けるセキュリティキーを登録・一覧・削除・回復します"_s,
        add_key_options,
        run_key,
    };
}

}  // namespace kessvane::cli
