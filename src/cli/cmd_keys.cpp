// keys: the own public key and the trusted public keys.

#include "cli/cmd_keys.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>

#include "cli/cli_session.h"
#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/trusted_keys.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/terminal_text.h"

namespace kessvane::cli {

namespace {

// Labels and paths are names of files, which anyone may have chosen.
void print_line(const QString& text) {
    // The line ends in '\n' without a flush, so a caller flushes std::cout itself once its output
    // is complete.
    std::cout << platform::printable_for_terminal(text).toStdString() << '\n';
}

void add_keys_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(
        QStringLiteral("SUBCOMMAND"),
        QStringLiteral("list | import KEY.pem | export-public OUT | delete LABEL"));
}

// Prints one row per trusted key: label, size in bits, fingerprint and path. With no trusted keys
// it prints nothing and still returns EXIT_OK.
int keys_list() {
    for (const keys::TrustedKey& k : keys::list_trusted_keys()) {
        // The tabs between the columns are the program's own; those in a label are escaped.
        std::cout << QStringList{platform::printable_for_terminal(k.label), QString::number(k.bits),
                                 k.fp,
                                 platform::printable_for_terminal(QDir::toNativeSeparators(k.path))}
                         .join(u'\t')
                         .toStdString()
                  << '\n';
    }
    std::cout.flush();
    return EXIT_OK;
}

// A false return becomes EXIT_FAILED, while an exception passes through to run_keys, which prints
// it and picks the status.
int keys_import(CliSession& s, const QString& path) {
    return keys::import_public_key_from_path(s.ctx, path) ? EXIT_OK : EXIT_FAILED;
}

// The same bytes as the application's export writes, after the same check that they are
// still the owner's.
int keys_export_public(CliSession& s, const QString& out) {
    const QString own = keys::public_key_path();
    // Tested first so that a user without a key pair is told to generate one, rather than shown a
    // read error.
    if (!QFileInfo::exists(own)) {
        cli_error(QStringLiteral("公開鍵が存在しません。先に鍵を生成してください。"));
        return EXIT_FAILED;
    }
    // Its result is not used here, so it can stop the export only by throwing. It must stay ahead
    // of the write, so that a refused key leaves no output behind.
    keys::check_own_public_key(s.ctx);
    platform::write_file_atomic(out, platform::read_file(own));
    print_line(QDir::toNativeSeparators(out));
    std::cout.flush();
    return EXIT_OK;
}

// Deletes only when exactly one trusted key carries the label. With none or several, nothing is
// removed and the status is EXIT_USAGE, since a shared label does not say which key is meant.
int keys_delete(const QString& label) {
    std::vector<keys::TrustedKey> matches;
    for (keys::TrustedKey& k : keys::list_trusted_keys()) {
        if (k.label == label) matches.push_back(std::move(k));
    }
    if (matches.size() != 1) {
        cli_error(matches.empty() ? QStringLiteral("%1: 信頼済み公開鍵が見つかりません").arg(label)
                                  : QStringLiteral("%1: 同じラベルの鍵が複数あります").arg(label));
        return EXIT_USAGE;
    }
    // Deletion goes by the path of the match, not by its label.
    if (!keys::delete_trusted_key(matches.front().path)) {
        cli_error(QStringLiteral("削除に失敗しました。"));
        return EXIT_FAILED;
    }
    print_line(QDir::toNativeSeparators(matches.front().path));
    std::cout.flush();
    return EXIT_OK;
}

int run_keys(CliSession& s) {
    const QStringList args = s.arguments();
    // first() needs a non-empty list, so at least one argument must be there before this runs. sub
    // refers into args and must not outlive it.
    const QString& sub = args.first();
    try {
        // Each subcommand needs its exact number of arguments. "delete a b" makes three, matches
        // no line and ends at the usage text.
        if (sub == u"list" && args.size() == 1) return keys_list();
        if (sub == u"import" && args.size() == 2) return keys_import(s, args[1]);
        if (sub == u"export-public" && args.size() == 2) return keys_export_public(s, args[1]);
        if (sub == u"delete" && args.size() == 2) return keys_delete(args[1]);
    } catch (const std::exception& e) {
        cli_error(platform::error_text(e));
        return status_of_key_failure(e);
    }
    cli_error(QStringLiteral(
        "使い方: kessvane-cli keys list | import KEY.pem | export-public OUT | delete LABEL"));
    return EXIT_USAGE;
}

}  // namespace

CliCommand keys_command() {
    return {
        QStringLiteral("keys"),
        QStringLiteral("list | import KEY.pem | export-public OUT | delete LABEL"),
        QStringLiteral("自分の公開鍵と信頼済み公開鍵を扱います"),
        add_keys_options,
        run_keys,
    };
}

}  // namespace kessvane::cli
