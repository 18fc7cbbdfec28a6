// kessvane-cli: the password-mode container, its audit chain and the other operations of
// Kessvane for scripts and terminals, over the same functions and files as the application.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <iostream>
#include <vector>

#include "auth/keychain_store.h"
#include "cli/cli_command.h"
#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "cli/cmd_chain.h"
#include "cli/cmd_check.h"
#include "cli/cmd_key.h"
#include "cli/cmd_keys.h"
#include "cli/cmd_password.h"
#include "cli/cmd_rsa.h"
#include "cli/login_gate.h"
#include "platform/process_hardening.h"
#include "platform/terminal.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::cli;

namespace {

// Every command, in the order of the command list.
const std::vector<CliCommand>& cli_commands() {
    // Built on the first call and kept until the program ends, so the pointer find_cli_command
    // returns stays valid while main uses it. The order here is also the order in which
    // print_overview lists the commands.
    static const std::vector<CliCommand> table{
        chain_command(), check_command(),  decrypt_command(),     encrypt_command(),
        key_command(),   keys_command(),   rsa_decrypt_command(), rsa_encrypt_command(),
        sign_command(),  verify_command(),
    };
    return table;
}

const CliCommand* find_cli_command(const QString& name) {
    for (const auto& c : cli_commands()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

QString usage_line(const CliCommand& command) {
    return QStringLiteral("使い方: kessvane-cli %1 %2").arg(command.name, command.usage);
}

void print_overview(std::ostream& out) {
    out << "使い方: kessvane-cli <コマンド> [オプション] [引数...]\n\nコマンド:\n";
    for (const auto& c : cli_commands()) {
        // Pads the name to 14 characters so that the summaries line up: a name of 4 gets 10
        // blanks.
        out << "  " << c.name.leftJustified(14).toStdString() << c.summary.toStdString() << '\n';
    }
    // Scripts read these numbers, so the table has to follow the statuses the commands return. 130
    // and 143 come from the end of run_command, as 128 plus the signal number: 2 for SIGINT, 15
    // for SIGTERM.
    out << "\n各コマンドの説明: kessvane-cli <コマンド> --help\n"
           "終了状態: 0 成功\n"
           "          1 処理の失敗（ファイルを書けない、チェーンの異常、ログインの拒否など）、\n"
           "            または複数のファイルが異なる理由で失敗\n"
           "          2 使い方の誤り、または求める種類のコンテナではないファイル\n"
           "          3 パスワードが違う、または別の鍵で暗号化された .rqel\n"
           "          4 コンテナが壊れているか途中で切れている（鍵を試す前か後かを問わない）、\n"
           "            または署名ファイルに署名がない\n"
           "          5 自分の秘密鍵を読み込めない、または受取人の公開鍵が使用できない\n"
           "          6 署名を認める鍵がない（未登録の署名者、またはファイル/署名の改ざん）\n"
           "          130 Ctrl+C で中止、143 SIGTERM で中止\n"
           "共通オプション: --quiet 端末に進み具合を表示しません\n";
    out.flush();
}

void print_help(const CliCommand& command, const QCommandLineParser& parser) {
    QString options = parser.helpText();
    // helpText() starts with Qt's own usage line, which usage_line replaces, so the text is cut
    // from the heading "Options:" on. If the heading is not found, indexOf gives -1 and max turns
    // it into 0, which keeps the whole text.
    options = options.mid(std::max<qsizetype>(0, options.indexOf(QStringLiteral("Options:"))));
    std::cout << usage_line(command).toStdString() << "\n"
              << command.summary.toStdString() << "\n\n"
              << options.toStdString() << std::flush;
}

// The parser's complaint in the words of the rest of the tool. Qt words its own texts in
// English only; the two besides an unknown option name the option they are about.
QString parse_error_text(const QCommandLineParser& parser) {
    const auto dashed = [](const QString& name) {
        return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    };
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const QString& name : unknown) names << dashed(name);
        return QStringLiteral("不明なオプションです: %1").arg(names.join(QStringLiteral(", ")));
    }
    // These match Qt's English wording, and the quoted option is captured as Qt wrote it. If the
    // wording differs, neither matches and Qt's own text is returned at the end.
    static const QRegularExpression MISSING(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression UNEXPECTED(
        QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString text = parser.errorText();
    if (const QRegularExpressionMatch m = MISSING.match(text); m.hasMatch())
        return QStringLiteral("%1 には値を指定してください").arg(m.captured(1));
    if (const QRegularExpressionMatch m = UNEXPECTED.match(text); m.hasMatch())
        return QStringLiteral("%1 は値を取りません").arg(m.captured(1));
    return text;
}

// Goes through options, help and number of arguments before the login and the command itself, so a
// usage error or --help ends before any password is read. The result is the exit status of the
// process.
int run_command(const CliCommand& command, const QStringList& args) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("この説明を表示します"));
    const QCommandLineOption master_stdin(
        QStringLiteral("master-password-stdin"),
        QStringLiteral("マスターパスワードを標準入力の 1 行目から読みます"
                       "（ログインが不要な設定でも、この行は必ず読み取ります）"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("端末に進み具合を表示しません"));
    parser.addOption(help);
    parser.addOption(master_stdin);
    parser.addOption(quiet);
    if (command.add_options) command.add_options(parser);

    // parse() only reports a failure, where process() would print Qt's text and end the program
    // itself.
    if (!parser.parse(args)) {
        cli_error(parse_error_text(parser));
        cli_error(usage_line(command));
        return EXIT_USAGE;
    }
    if (parser.isSet(help)) {
        print_help(command, parser);
        return EXIT_OK;
    }
    // Only the lower bound is tested here; surplus arguments reach the command.
    if (parser.positionalArguments().size() < command.min_arguments) {
        cli_error(usage_line(command));
        return EXIT_USAGE;
    }
    TerminalPrompts prompts;
    auth::KeychainStore store;
    TerminalRunner runner(parser.isSet(quiet));
    // The session is declared last and so destroyed first, while the parser, prompts, store and
    // runner it was given still exist.
    CliSession session(parser, prompts, store);
    session.ctx.runner = &runner;
    // The command runs only after EXIT_OK from the gate; otherwise the gate's status stands. With
    // --master-password-stdin the gate takes the first line of standard input, so a command
    // reading there starts at the second.
    int status = run_login_gate(session, parser.isSet(master_stdin));
    try {
        if (status == EXIT_OK) status = command.run(session);
    } catch (const platform::CancelledError&) {
        // Only a signal stops a command: its status is told below.
        status = EXIT_FAILED;
    }
    // An operation stopped by Ctrl+C or SIGTERM has left nothing behind; say how it ended.
    if (const int signal = cancel_signal(); signal != 0) return 128 + signal;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::disable_core_dumps();
    platform::use_utf8_console();
    QCoreApplication app(argc, argv);
    install_cancel_signals();
    QCoreApplication::setApplicationName(QStringLiteral("kessvane-cli"));
    const QStringList args = QCoreApplication::arguments();
    // args[0] is the program, so fewer than two entries mean that no command was named. That is a
    // usage error, hence the error stream.
    if (args.size() < 2) {
        print_overview(std::cerr);
        return EXIT_USAGE;
    }
    const QString& name = args[1];
    if (name == u"--help" || name == u"-h" || name == u"help") {
        print_overview(std::cout);
        return EXIT_OK;
    }
    const CliCommand* command = find_cli_command(name);
    if (!command) {
        cli_error(QStringLiteral("不明なコマンドです: %1").arg(name));
        print_overview(std::cerr);
        return EXIT_USAGE;
    }
    // The command name stays at the front because parse() skips the first entry as the program
    // name: of {sign, --quiet, a.txt} only a.txt becomes a positional argument.
    return run_command(*command, args.mid(1));
}
