// chain: prints the audit chain of password-mode containers and whether it is intact.

#include "cli/cmd_chain.h"

#include <QDir>
#include <iostream>

#include "cli/cli_session.h"
#include "container/blockchain.h"
#include "container/chain_audit.h"
#include "container/chain_seal.h"
#include "container/container.h"
#include "container/container_reader.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/terminal_text.h"
#include "platform/work.h"

namespace kessvane::cli {

namespace {

const QString JSON = QStringLiteral("json");
const QString REQUIRE_SEALED = QStringLiteral("require-sealed");
constexpr int SHORT_HASH = 12;

void add_chain_options(QCommandLineParser& parser) {
    parser.addOption({JSON, QStringLiteral("チェーンを JSON テキストのまま出力します")});
    parser.addOption(
        {REQUIRE_SEALED, QStringLiteral("最後のブロックの封印を確認できなければ（自分の鍵か"
                                        "信頼済みの鍵の署名でなければ）失敗とします")});
    parser.addPositionalArgument(QStringLiteral("CONTAINER"),
                                 QStringLiteral(".vqel または .vqelwav ファイル"),
                                 QStringLiteral("CONTAINER..."));
}

void print_blocks(const QString& path, const container::Blockchain& chain,
                  const container::SealReport& seals) {
    // Everything here comes from a file someone else may have made, its name included: nothing
    // in it may act on the terminal, and a line break in a memo shows as an escape.
    const auto line = [](const QString& text) {
        std::cout << platform::printable_for_terminal(text).toStdString() << '\n';
    };
    line(QStringLiteral("%1: %2 ブロック")
             .arg(QDir::toNativeSeparators(path), QString::number(chain.chain.size())));
    for (std::size_t i = 0; i < chain.chain.size(); ++i) {
        const container::Block& b = chain.chain[i];
        const container::BlockSealState& seal = seals.blocks[i];
        line(QStringLiteral("  ") +
             QStringList{b.timestamp.text(), b.operation_type, b.user, b.hash.left(SHORT_HASH),
                         QStringLiteral("[%1]").arg(container::seal_badge_text(seal)), b.memo}
                 .join(QStringLiteral("  ")));
        if (seal.kind == container::SealKind::Broken)
            line(QStringLiteral("      封印が壊れています: ") + seal.reason);
    }
}

// The exit status for one container.
int show_chain(CliSession& s, const QString& path, const container::ChainVerifier* verifier,
               bool json, bool require_sealed) {
    container::ContainerRecord record;
    try {
        platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
            record = container::read_container_record(path, work);
        });
    } catch (const std::exception& e) {
        cli_error(QStringLiteral("%1: ブロックチェーンを読み込めません: %2")
                      .arg(QDir::toNativeSeparators(path), platform::error_text(e)));
        return status_of_fault(container::read_fault_of(e, platform::container_form(path)));
    }
    const container::Blockchain& chain = record.chain;
    const container::ChainAudit audit =
        container::audit_chain(path, chain, record.ciphertext_digest, verifier);
    const QString verdict = audit.intact ? QStringLiteral("ブロックチェーンは整合しています。")
                                         : QStringLiteral("ブロックチェーンに不整合があります。");
    // Its own line after the verdict: a chain can be intact and still be another file's.
    const QString foreign = QDir::toNativeSeparators(path) + QStringLiteral(": ") +
                            container::audit_alarm_text(audit, container::AuditAlarm::Foreign);
    // Then the seals, and what this machine saw of the chain before.
    const QStringList notes = container::seal_and_record_text(audit);
    if (json) {
        // Standard output carries the chain text alone, so that it can be piped on.
        std::cout << platform::printable_json(chain.to_json()).toStdString() << std::endl;
        platform::plain_line(QDir::toNativeSeparators(path) + QStringLiteral(": ") + verdict,
                             platform::Channel::Err);
        if (!audit.own) platform::plain_line(foreign, platform::Channel::Err);
        for (const QString& note : notes)
            platform::plain_line(QDir::toNativeSeparators(path) + QStringLiteral(": ") + note,
                                 platform::Channel::Err);
    } else {
        print_blocks(path, chain, audit.seals);
        std::cout << verdict.toStdString() << std::endl;
        if (!audit.own)
            std::cout << platform::printable_for_terminal(foreign).toStdString() << std::endl;
        for (const QString& note : notes)
            std::cout << platform::printable_for_terminal(note).toStdString() << std::endl;
    }
    return audit.passes(require_sealed ? container::SealRequirement::VerifiedHead
                                       : container::SealRequirement::None)
               ? EXIT_OK
               : EXIT_FAILED;
}

int run_chain(CliSession& s) {
    // The keys that check signatures, read once for every container of the run.
    const auto verifier = keys::ChainKeyring::verifier();
    int status = EXIT_OK;
    for (const QString& path : s.arguments()) {
        status = combined_status(status, show_chain(s, path, verifier.get(), s.options.isSet(JSON),
                                                    s.options.isSet(REQUIRE_SEALED)));
    }
    return status;
}

}  // namespace

CliCommand chain_command() {
    return {
        QStringLiteral("chain"),
        QStringLiteral("[--json] [--require-sealed] CONTAINER..."),
        QStringLiteral(
            "コンテナの監査チェーンと各ブロックの封印を表示し、整合しているか確かめます"),
        add_chain_options,
        run_chain,
    };
}

}  // namespace kessvane::cli
