// check: the health of containers and signatures, read back without any password or key.

#include "cli/cmd_check.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>

#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "container/chain_audit.h"
#include "container/chain_seal.h"
#include "container/container_check.h"
#include "container/container_format.h"
#include "container/history_record.h"
#include "keys/rqel_file.h"
#include "keys/signature_check.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/folder_walk.h"
#include "platform/input_file.h"
#include "platform/secure_bytes.h"
#include "platform/terminal_text.h"
#include "platform/work.h"

namespace kessvane::cli {

namespace {

// Checks files and folders named on the command line and reports one Row for each finding, as text
// lines or as one JSON document. run_check prepares what the whole run shares, the optional
// password and the signature verifier, and hands every argument to check_path, which either builds
// an unhealthy row at once, calls check_file, or walks a folder that calls check_file for the
// files it finds. check_file picks the check by kind and fills the Row inside run_work. Report
// takes the rows in order, counts them and folds the statuses of the unhealthy ones into the exit
// status, which finish returns after the summary.
const QString RECURSIVE = QStringLiteral("recursive");
const QString JSON = QStringLiteral("json");
const QString REQUIRE_SEALED = QStringLiteral("require-sealed");
const QString PASSWORD_STDIN = QStringLiteral("password-stdin");

// The kinds the check knows, named as in its report: the suffix without its point.
QString kind_of(const QString& path) {
    // The suffix comes with its point, so mid(1) turns ".rqel" into "rqel". An empty suffix stays
    // empty, and callers read an empty kind as a file the check does not handle.
    return platform::kind_suffix(platform::file_kind(path)).mid(1);
}

// The order matters: Report uses these values as indexes into counts_, and finish reads 0, 1 and 2
// back as healthy, unhealthy and unverified. Unverified is neither good nor bad, and leaves the
// exit status alone.
enum class Health { Healthy, Unhealthy, Unverified };

// One line of the report.
struct Row {
    QString path;
    QString kind;
    // -1 stands for a size that was not learned; it is shown as "-" in text and as null in JSON,
    // so that a file of 0 bytes stays distinct from it.
    qint64 size = -1;
    // Empty when no chain was read, which differs from 0, a chain that was read and holds no
    // block.
    std::optional<qsizetype> chain_length;
    QString last_operation, last_time, last_user;
    // A password-mode container's seals, when its chain was read.
    std::optional<container::SealReport> seals;
    // Set together with seals and read only when seals is set; otherwise it holds just its default
    // value.
    container::HistoryCheck recorded;
    Health health = Health::Healthy;
    QString reason;  // why it is not healthy, or a note on a healthy one
    // The exit status an unhealthy row stands for: that of decrypt and chain for a container
    // that cannot be read, the general failure otherwise.
    int status = EXIT_FAILED;
};

// Copies the length and the last block's details into the row. They are copies, so the row
// outlives the check that held the chain.
void take_chain(Row& row, const container::Blockchain& chain) {
    row.chain_length = static_cast<qsizetype>(chain.chain.size());
    // back() needs a block, so an empty chain stops here with length 0 and the three last_ texts
    // left empty.
    if (chain.chain.empty()) return;
    const container::Block& last = chain.chain.back();
    row.last_operation = last.operation_type;
    row.last_time = last.timestamp.text();
    row.last_user = last.user;
}

// Works in two stages: the container check first, then the audit of its chain, whose findings can
// turn a healthy row unhealthy but never the reverse. row.path must be set beforehand, and a null
// password selects the check without one.
void check_password_container(Row& row, const container::ChainVerifier& verifier,
                              bool require_sealed, const QByteArray* password,
                              const platform::Work& work) {
    const container::ContainerCheck check =
        password ? container::check_container_with_password(row.path, *password, work)
                 : container::check_container(row.path, nullptr, work);
    row.size = check.size;
    // Taken before the verdict is looked at, so an unhealthy container still shows its history
    // when its chain could be read.
    if (check.chain) take_chain(row, *check.chain);
    if (!check.healthy()) {
        row.health = Health::Unhealthy;
        row.reason = check.reason;
        // These two verdicts take their exit status from the fault. Other unhealthy verdicts keep
        // the row's default, EXIT_FAILED, and so do failures found by the audit further down.
        if (check.verdict == container::CheckVerdict::Damaged ||
            check.verdict == container::CheckVerdict::Unreadable)
            row.status = status_of_fault(check.fault);
    }
    // There is nothing to audit without a chain, and a damaged or unreadable file ends here even
    // when it gave one. row.seals then stays empty, which shows as "-" in the seal column and
    // leaves "seal" out of the JSON.
    if (!check.chain || check.verdict == container::CheckVerdict::Unreadable ||
        check.verdict == container::CheckVerdict::Damaged)
        return;
    // The container key is passed as a pointer into check, null when the check produced none, so
    // check has to stay alive during the call.
    const container::ChainAudit audit =
        container::audit_chain(row.path, *check.chain, check.ciphertext_digest, &verifier,
                               check.container_key ? &*check.container_key : nullptr);
    row.seals = audit.seals;
    row.recorded = audit.record;
    // Broken links and another ciphertext's history are already the check's own verdict.
    const bool seals_fail = audit.has(container::AuditAlarm::SealsBroken) ||
                            (require_sealed && !audit.head_verified());
    QStringList why;
    if (seals_fail) why << container::seal_text(audit);
    // The same text serves two purposes: a reason when the record is alarming, and otherwise a
    // note on a row that stays healthy.
    const QString finding = container::record_text(audit);
    if (audit.record_alarming()) why << finding;
    if (why.isEmpty()) {
        // Healthy, and said what the record could not tell. What an unverified seal does not
        // prove is said once, under the summary.
        if (row.health == Health::Healthy) row.reason = finding;
        return;
    }
    // Has to come before health is changed, since it tests the check's own verdict: only the
    // reason of a check that failed is carried into the joined text.
    if (row.health == Health::Healthy) row.reason.clear();
    row.health = Health::Unhealthy;
    // The check's reason goes first, then the seals, then the record. With reasons A, B and C from
    // these three, the row reads "A B C".
    if (!row.reason.isEmpty()) why.prepend(row.reason);
    row.reason = why.join(u' ');
}

// The seal column: the state of the chain's seals, in a word or two.
QString seal_state_text(const Row& row) {
    // No audit was made: another kind of file, or a container whose chain could not be audited.
    if (!row.seals) return QStringLiteral("-");
    switch (row.seals->verdict) {
        case container::SealVerdict::Unsealed:
            return QStringLiteral("封印なし");
        case container::SealVerdict::Verified:
            // The badge describes the last block, so this verdict and the unverified one rely on
            // blocks holding at least one entry.
            return QStringLiteral("封印確認済み(") +
                   container::seal_badge_text(row.seals->blocks.back()) + u')';
        case container::SealVerdict::Unverified:
            return QStringLiteral("封印未確認(") +
                   container::seal_badge_text(row.seals->blocks.back()) + u')';
        case container::SealVerdict::TailUnsealed:
            return QStringLiteral("末尾未封印");
        case container::SealVerdict::Broken:
            return QStringLiteral("封印破損");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new verdict is added without a text.
    return {};
}

// The fixed word for the JSON "state", kept apart from the display text of seal_state_text so that
// wording can change without breaking readers of the JSON. Broken leaves the switch for the final
// return, so an unexpected value reads as broken, not as good.
QString seal_state_name(container::SealVerdict verdict) {
    switch (verdict) {
        case container::SealVerdict::Unsealed:
            return QStringLiteral("unsealed");
        case container::SealVerdict::Verified:
            return QStringLiteral("verified");
        case container::SealVerdict::Unverified:
            return QStringLiteral("unverified");
        case container::SealVerdict::TailUnsealed:
            return QStringLiteral("tail_unsealed");
        case container::SealVerdict::Broken:
            break;
    }
    return QStringLiteral("broken");
}

// Names who made a seal, not whether it was verified; block_states reports the two side by side.
// Unexpected values end as "broken" here too.
QString signer_name(container::SealKind kind) {
    switch (kind) {
        case container::SealKind::None:
            return QStringLiteral("none");
        case container::SealKind::PasswordOnly:
            return QStringLiteral("password");
        case container::SealKind::Own:
            return QStringLiteral("own_key");
        case container::SealKind::Trusted:
            return QStringLiteral("trusted_key");
        case container::SealKind::UnknownKey:
            return QStringLiteral("unknown_key");
        case container::SealKind::Broken:
            break;
    }
    return QStringLiteral("broken");
}

// The empty text for None does not reach the JSON, because block_states writes null for it without
// calling this. Tag is handled by the final return.
QString flaw_name(container::SealFlaw flaw) {
    switch (flaw) {
        case container::SealFlaw::None:
            return {};
        case container::SealFlaw::Unreadable:
            return QStringLiteral("unreadable");
        case container::SealFlaw::OtherContainer:
            return QStringLiteral("other_container");
        case container::SealFlaw::Moved:
            return QStringLiteral("moved");
        case container::SealFlaw::HashMismatch:
            return QStringLiteral("hash_mismatch");
        case container::SealFlaw::DataMismatch:
            return QStringLiteral("data_mismatch");
        case container::SealFlaw::OtherCiphertext:
            return QStringLiteral("other_ciphertext");
        case container::SealFlaw::Signature:
            return QStringLiteral("signature");
        case container::SealFlaw::Tag:
            break;
    }
    return QStringLiteral("tag");
}

// A block's seal in one word: verified here, present but unverified, broken, or none.
QString block_state_name(const container::BlockSealState& state) {
    // The kind is tested before verified(): a block with no seal or a broken one gets its own
    // word, and verified() only chooses between the remaining two.
    if (state.kind == container::SealKind::None) return QStringLiteral("none");
    if (state.kind == container::SealKind::Broken) return QStringLiteral("broken");
    return state.verified() ? QStringLiteral("verified") : QStringLiteral("unverified");
}

// One entry per block: its state, who sealed it, whether that was verified here, and what is
// wrong.
QJsonArray block_states(const container::SealReport& seals) {
    QJsonArray blocks;
    // The entries keep the order of seals.blocks, so a reader can match them by position; they
    // carry no index of their own.
    for (const container::BlockSealState& state : seals.blocks) {
        QJsonObject block{{QStringLiteral("state"), block_state_name(state)},
                          {QStringLiteral("signer"), signer_name(state.kind)},
                          {QStringLiteral("verified"), state.verified()}};
        // A format of 0 becomes null, as does the absence of a flaw below. Both keys are present
        // in every entry, so readers need not test for them.
        block.insert(QStringLiteral("format"),
                     state.format == 0 ? QJsonValue() : QJsonValue(state.format));
        block.insert(QStringLiteral("flaw"), state.flaw == container::SealFlaw::None
                                                 ? QJsonValue()
                                                 : QJsonValue(flaw_name(state.flaw)));
        blocks.append(block);
    }
    return blocks;
}

// Words the history record's finding for the JSON. SealsLost takes the final return, as does any
// value outside the enumeration.
QString record_name(container::HistoryFinding finding) {
    switch (finding) {
        case container::HistoryFinding::NoRecord:
            return QStringLiteral("none");
        case container::HistoryFinding::Consistent:
            return QStringLiteral("consistent");
        case container::HistoryFinding::Shorter:
            return QStringLiteral("shorter");
        case container::HistoryFinding::Diverged:
            return QStringLiteral("diverged");
        case container::HistoryFinding::Unavailable:
            return QStringLiteral("unavailable");
        case container::HistoryFinding::Replaced:
            return QStringLiteral("replaced");
        case container::HistoryFinding::SealsLost:
            break;
    }
    return QStringLiteral("seals_lost");
}

// Turns a std::exception from opening or checking the file into an unhealthy row, so one bad file
// does not end a run over many.
void check_rqel(Row& row, const platform::Work& work) {
    try {
        platform::InputFile file(row.path);
        // Stored before the check, so a file that opens but fails the check still shows its size.
        // If opening fails, the size stays -1.
        row.size = file.size();
        keys::check_rqel_file(file, nullptr, work);
        // A healthy row with a note: no key is passed to the check, so the result covers the
        // structure and not the authenticity of the contents.
        row.reason = QStringLiteral("構成のみ確認（中身の認証には秘密鍵が必要です）");
    } catch (const std::exception& e) {
        row.health = Health::Unhealthy;
        row.reason = platform::error_text(e);
    }
}

void check_sig(Row& row, const platform::Work& work) {
    // The size of the signature file itself, not of the file it signs.
    row.size = QFileInfo(row.path).size();
    const keys::SignatureCheck check = keys::check_signature(row.path, work);
    switch (check.verdict) {
        case keys::SignatureVerdict::Valid:
            row.reason = QStringLiteral("署名者: ") + check.signer;
            // Returns at once, because the assignment after the switch would replace the signer
            // with check.reason.
            return;
        case keys::SignatureVerdict::NoSignedFile:
            // Without the signed file the signature can be neither confirmed nor refuted, so the
            // row counts as unverified and does not affect the exit status.
            row.health = Health::Unverified;
            break;
        case keys::SignatureVerdict::Invalid:
        case keys::SignatureVerdict::Unreadable:
            row.health = Health::Unhealthy;
            break;
    }
    row.reason = check.reason;
}

// Builds the row for a path whose contents are not examined: size and chain stay unknown and the
// status is EXIT_FAILED, which check_path changes for a missing file.
Row unhealthy(const QString& path, const QString& kind, const QString& reason) {
    Row row;
    row.path = path;
    row.kind = kind;
    row.health = Health::Unhealthy;
    row.reason = reason;
    return row;
}

// What every file of one check is checked with: the password, when given, and the keys that
// check signatures, read once for the whole run.
struct CheckKeys {
    // Borrowed from run_check's password_bytes, which must outlive this struct; null when no
    // password was given.
    const QByteArray* password = nullptr;
    // check_file dereferences it for containers without a test, so it must be set.
    std::shared_ptr<const container::ChainVerifier> verifier;
};

// Expects a kind that is not empty. "rqel" and "sig" have their own checks, and every other kind
// is treated as a password-mode container.
Row check_file(CliSession& s, const QString& path, const QString& kind, const CheckKeys& with) {
    Row row;
    row.path = path;
    row.kind = kind;
    const bool require_sealed = s.options.isSet(REQUIRE_SEALED);
    // The lambda captures row by reference and row is returned right after the call, so this
    // relies on run_work coming back only once the work has ended.
    platform::run_work(s.ctx.runner, [&](const platform::Work& work) {
        if (kind == u"rqel") {
            check_rqel(row, work);
        } else if (kind == u"sig") {
            check_sig(row, work);
        } else {
            check_password_container(row, *with.verifier, require_sealed, with.password, work);
        }
    });
    return row;
}

// Paths and chain texts come from outside the program, so they pass through printable_for_terminal
// before they are printed. An empty text becomes "-", which keeps its column visible.
QString shown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : platform::printable_for_terminal(text);
}

QString verdict_text(const Row& row) {
    const QString word = row.health == Health::Healthy     ? QStringLiteral("正常")
                         : row.health == Health::Unhealthy ? QStringLiteral("異常")
                                                           : QStringLiteral("未検証");
    if (row.reason.isEmpty()) return word;
    QString reason = row.reason;
    // A reason may span several lines, and the report keeps one line per file. "A\nB" after the
    // word for unhealthy is shown as "A B" on the same line.
    reason.replace(u'\n', u' ');
    return word + QStringLiteral(": ") + platform::printable_for_terminal(reason);
}

void print_row(const Row& row) {
    const QString size = row.size < 0 ? QStringLiteral("-") : QString::number(row.size);
    const QString chain =
        row.chain_length ? QString::number(*row.chain_length) : QStringLiteral("-");
    // The operation decides for all three texts: without one the column is a single "-". With one,
    // an empty time or user gets its own "-", as in "X - Y".
    const QString last =
        row.last_operation.isEmpty()
            ? QStringLiteral("-")
            : shown(row.last_operation) + u' ' + shown(row.last_time) + u' ' + shown(row.last_user);
    // The columns follow the heading that Report prints in its constructor; a change to one needs
    // the same change to the other.
    const QStringList columns{shown(QDir::toNativeSeparators(row.path)),
                              row.kind.isEmpty() ? QStringLiteral("-") : row.kind,
                              size,
                              chain,
                              last,
                              seal_state_text(row),
                              verdict_text(row)};
    // endl flushes, so each row appears as soon as its file is done, even when the output is a
    // pipe.
    std::cout << columns.join(QStringLiteral("  ")).toStdString() << std::endl;
}

QString status_name(Health health) {
    switch (health) {
        case Health::Healthy:
            return QStringLiteral("healthy");
        case Health::Unhealthy:
            return QStringLiteral("unhealthy");
        case Health::Unverified:
            break;
    }
    return QStringLiteral("unverified");
}

// Puts the texts in as they are, without the escaping of the text report; Report::finish applies
// printable_json once to the whole document. Unknown single values become null, while
// "last_operation" and "seal" are left out when there is nothing to tell.
QJsonObject json_of(const Row& row) {
    QJsonObject o{{QStringLiteral("path"), row.path},
                  {QStringLiteral("kind"), row.kind},
                  {QStringLiteral("status"), status_name(row.health)},
                  {QStringLiteral("reason"), row.reason}};
    o.insert(QStringLiteral("size"), row.size < 0 ? QJsonValue() : QJsonValue(row.size));
    o.insert(QStringLiteral("chain_length"),
             row.chain_length ? QJsonValue(static_cast<qint64>(*row.chain_length)) : QJsonValue());
    // Leaves the key out both when no chain was read and when the chain is empty; "chain_length"
    // tells the two apart, with null for the first and 0 for the second.
    if (!row.last_operation.isEmpty()) {
        o.insert(QStringLiteral("last_operation"),
                 QJsonObject{{QStringLiteral("operation"), row.last_operation},
                             {QStringLiteral("timestamp"), row.last_time},
                             {QStringLiteral("user"), row.last_user}});
    }
    if (row.seals) {
        // "verified" speaks of the last block alone, while "broken_blocks" counts over the chain,
        // so a reader needs both to judge it.
        QJsonObject seal{{QStringLiteral("state"), seal_state_name(row.seals->verdict)},
                         {QStringLiteral("verified"), row.seals->head_verified()},
                         {QStringLiteral("blocks"), block_states(*row.seals)},
                         {QStringLiteral("broken_blocks"), static_cast<qint64>(row.seals->broken)},
                         {QStringLiteral("record"), record_name(row.recorded.finding)}};
        seal.insert(QStringLiteral("container_id"), row.seals->container_id.isEmpty()
                                                        ? QJsonValue()
                                                        : QJsonValue(row.seals->container_id));
        // Tested for empty first, since back() needs a block; an empty list gives null.
        seal.insert(QStringLiteral("last_block"),
                    row.seals->blocks.empty()
                        ? QJsonValue()
                        : QJsonValue(signer_name(row.seals->blocks.back().kind)));
        o.insert(QStringLiteral("seal"), seal);
    }
    return o;
}

// Collects the rows: printed as they come, or kept for one JSON document at the end.
class Report {
public:
    // The heading is printed on construction, so a Report is to be made only once the run can
    // really start. In JSON mode nothing is printed before finish.
    explicit Report(bool json) : json_(json) {
        if (!json_) {
            std::cout << "パス  種類  サイズ  チェーン  最後の操作  封印  判定" << std::endl;
        }
    }
    void add(const Row& row) {
        ++counts_[static_cast<int>(row.health)];
        // Only unhealthy rows count towards the exit status, so healthy and unverified ones leave
        // it at EXIT_OK.
        if (row.health == Health::Unhealthy) status_ = combined_status(status_, row.status);
        // Many containers can call for the same note, so a text already held is not added again
        // and the list grows with the distinct notes, not with the files.
        if (row.seals) {
            if (const QString note = container::unverified_seal_text(*row.seals);
                !note.isEmpty() && !notes_.contains(note))
                notes_ << note;
        }
        if (json_) {
            rows_.append(json_of(row));
        } else {
            print_row(row);
        }
    }
    // The summary; the exit status of the rows (EXIT_OK when nothing was unhealthy).
    int finish() {
        // The indexes are the values of Health in their declared order. With 3 healthy, 1
        // unhealthy and 1 unverified row, the summary says 5 were checked.
        const int healthy = counts_[0], bad = counts_[1], unverified = counts_[2];
        if (json_) {
            const QJsonObject summary{{QStringLiteral("checked"), healthy + bad + unverified},
                                      {QStringLiteral("healthy"), healthy},
                                      {QStringLiteral("unhealthy"), bad},
                                      {QStringLiteral("unverified"), unverified}};
            const QJsonObject doc{{QStringLiteral("files"), rows_},
                                  {QStringLiteral("summary"), summary}};
            // The document is escaped as one text after it has been built. toJson's indented form
            // already ends in a line break, so a flush is enough here.
            const QString text = QString::fromUtf8(QJsonDocument(doc).toJson());
            std::cout << platform::printable_json(text).toStdString() << std::flush;
        } else {
            std::cout << QStringLiteral("%1 件を確認: 正常 %2、異常 %3、未検証 %4")
                             .arg(healthy + bad + unverified)
                             .arg(healthy)
                             .arg(bad)
                             .arg(unverified)
                             .toStdString()
                      << std::endl;
            // Beside the report, so that its lines stay one per file and the summary last.
            for (const QString& note : notes_)
                platform::plain_line(QStringLiteral("封印未確認: ") + note, platform::Channel::Err);
        }
        return status_;
    }

private:
    bool json_;
    // The statuses of the unhealthy rows so far, folded together by combined_status.
    int status_ = EXIT_OK;
    // One count for each Health value; a new value needs a larger array and a place in finish.
    int counts_[3] = {0, 0, 0};
    // Filled in JSON mode only and held to the end, so memory grows with the number of files
    // there; text mode keeps no rows.
    QJsonArray rows_;
    QStringList notes_;  // what the unverified seals seen do not prove, each once
};

QString folder_text() {
    return QStringLiteral("フォルダです（コンテナではありません）");
}

// Walks `dir` (platform::walk_paths: name order, symbolic links never followed); every file
// of a known kind is checked, a folder named like one is no container, and a folder that cannot
// be listed gets its own line. Paths are shown below `dir` as the user wrote it.
void walk(CliSession& s, const QString& dir, const CheckKeys& with, Report& report) {
    // Two views of one folder: the absolute one cuts a found path down to its relative part, and
    // the named one puts the user's spelling before it. For "data", a found "/srv/data/a/b.rqel"
    // becomes "a/b.rqel" and then "data/a/b.rqel".
    const QDir named(dir);
    const QDir absolute(QFileInfo(dir).absoluteFilePath());
    const auto shown = [&](const QString& found) {
        return named.filePath(absolute.relativeFilePath(found));
    };
    platform::WalkVisitor visit;
    visit.folder = [&](const QString& folder) {
        const QString kind = kind_of(folder);
        if (!kind.isEmpty()) report.add(unhealthy(shown(folder), kind, folder_text()));
    };
    visit.file = [&](const platform::WalkedFile& file) {
        const QString kind = kind_of(file.path);
        // The stop flag is tested for each file, so after a signal the rest of the walk starts no
        // further checks. The shown path is also the one that is opened, so it depends on the
        // current folder staying the same.
        if (!kind.isEmpty() && !cancel_requested().stop_requested())
            report.add(check_file(s, shown(file.path), kind, with));
    };
    visit.skipped = [&](const platform::WalkNote& note) {
        // Links are passed over in silence; a special file named like a container is no
        // container.
        const QString kind = kind_of(note.path);
        // The link test looks at the path itself, so a link named like a container gives no row at
        // all.
        if (!kind.isEmpty() && !QFileInfo(note.path).isSymLink())
            report.add(unhealthy(shown(note.path), kind, note.reason));
    };
    visit.unreadable = [&](const platform::WalkNote& note) {
        // Reported whatever the folder's name, since containers below it may go unchecked. The
        // empty kind shows as "-" in text and as "" in JSON.
        report.add(unhealthy(shown(note.path), {}, note.reason));
    };
    platform::walk_paths({dir}, visit);
}

void check_path(CliSession& s, const QString& path, bool recursive, const CheckKeys& with,
                Report& report) {
    // The tests run from the general to the particular: existence, then folder, then kind. Folders
    // come before kinds because a folder may be named like a container. exists() follows links, so
    // a link whose target is gone counts as not found.
    const QFileInfo info(path);
    const QString kind = kind_of(info.fileName());
    if (!info.exists()) {
        // As decrypt and chain end for a path that names no file.
        Row missing = unhealthy(path, kind, QStringLiteral("見つかりません"));
        // Set before add, which folds it into the exit status and keeps no link to the row.
        missing.status = EXIT_USAGE;
        report.add(missing);
    } else if (info.isDir() && recursive) {
        walk(s, path, with, report);
    } else if (info.isDir()) {
        // A folder named like a container is told that it is none; for any other folder the hint
        // about --recursive is more useful.
        report.add(unhealthy(path, kind,
                             kind.isEmpty() ? QStringLiteral("フォルダです（中を調べるには "
                                                             "--recursive を付けてください）")
                                            : folder_text()));
    } else if (kind.isEmpty()) {
        report.add(
            unhealthy(path, kind, QStringLiteral("対象外の種類です（.vqel .vqelwav .rqel .sig）")));
    } else {
        report.add(check_file(s, path, kind, with));
    }
}

// The options are declared with the same constants that run_check and check_file query, so a name
// cannot differ between the two places.
void add_check_options(QCommandLineParser& parser) {
    parser.addOption({RECURSIVE, QStringLiteral("フォルダの中をたどって調べます"
                                                "（シンボリックリンクはたどりません）")});
    parser.addOption({JSON, QStringLiteral("結果を 1 つの JSON 文書で出力します")});
    parser.addOption({PASSWORD_STDIN,
                      QStringLiteral("パスワードを標準入力の 1 行から読み、暗号化部分の認証と"
                                     "パスワードの封印も確かめます")});
    parser.addOption(
        {REQUIRE_SEALED, QStringLiteral("チェーンの最後のブロックの封印を確認できない（自分の鍵か"
                                        "信頼済みの鍵の署名がない）コンテナを異常とします")});
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral(".vqel / .vqelwav / .rqel / .sig ファイル、または --recursive でフォルダ"),
        QStringLiteral("PATH..."));
}

int run_check(CliSession& s) {
    // With the password, the password tags of the seals are checked too: a password-only seal
    // proves nothing without it.
    std::optional<container::PasswordBytes> password_bytes;
    if (s.options.isSet(PASSWORD_STDIN)) {
        int status = EXIT_OK;
        // On failure read_password leaves the exit status in status. The return comes before the
        // Report is made, so no heading is printed.
        std::optional<QString> password = s.read_password(true, false, status);
        if (!password) return status;
        password_bytes.emplace(*password);
        // The QString is wiped as soon as its bytes are in password_bytes, which the rest of the
        // run uses.
        platform::wipe(*password);
    }
    // Made once and passed by reference to every check. password_bytes is declared before it and
    // so lives longer than the pointer to its bytes.
    const CheckKeys with{password_bytes ? &password_bytes->bytes : nullptr,
                         keys::ChainKeyring::verifier()};
    Report report(s.options.isSet(JSON));
    try {
        for (const QString& path : s.arguments()) {
            // Tested between arguments as well as inside a walk, so after a signal the remaining
            // paths are left out and the summary counts only the rows already added.
            if (cancel_requested().stop_requested()) break;
            check_path(s, path, s.options.isSet(RECURSIVE), with, report);
        }
    } catch (const platform::CancelledError&) {
        // Stopped by a signal: the summary covers what was checked, the status says how it ended.
    }
    return report.finish();
}

}  // namespace

CliCommand check_command() {
    return {
        QStringLiteral("check"),
        QStringLiteral("[--recursive] [--json] [--require-sealed] [--password-stdin] PATH..."),
        QStringLiteral("パスワードも鍵も使わずに、コンテナと署名が壊れていないか確かめます"),
        add_check_options,
        run_check,
    };
}

}  // namespace kessvane::cli
