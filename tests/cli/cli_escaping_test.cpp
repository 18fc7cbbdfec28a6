// Names of files and memos that someone else chose reach the terminal only escaped: nothing in
// kessvane-cli's output may move the cursor, ring, rewrite a line or reorder what follows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli_runner.h"
#include "platform/terminal_text.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::test;

namespace {

const QByteArray PASSWORD_LINE = "pass word\n";

// Hostile file names and how a terminal must show them.
const struct {
    const char16_t* name;
    const char16_t* shown;
} NAMES[] = {
    {u"esc\x1b[2Jred", u"esc\\x1b[2Jred"},
    {u"bel\x07", u"bel\\x07"},
    {u"cr\rover", u"cr\\x0dover"},
    {u"csi\x9b"
     u"31m",
     u"csi\\x9b31m"},
    {u"rlm\u200fname", u"rlm\\u200fname"},
    {u"rlo\u202etxt.exe", u"rlo\\u202etxt.exe"},
};

QString text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Every character of the output shows as itself; only the program's own line ends remain.
void expect_nothing_raw(const CliResult& r) {
    for (const QString& stream : {r.out, r.err}) {
        for (const char32_t c : stream.toUcs4()) {
            if (c != u'\n') {
                EXPECT_FALSE(platform::is_control_or_format(c))
                    << "raw U+" << std::hex << static_cast<unsigned>(c) << " in:\n"
                    << stream.toStdString();
            }
        }
    }
}

class CliEscaping : public CliFileTest {
protected:
    // The folder's path is plain; the names below it are hostile.
    QString folder() const { return env.path(QStringLiteral("受信")); }
    QString path(const char16_t* name, const char* suffix) const {
        return folder() + u'/' + text(name) + QString::fromUtf8(suffix);
    }
    QString shown(const char16_t* shown_name, const char* suffix) const {
        return folder() + u'/' + text(shown_name) + QString::fromUtf8(suffix);
    }
};

}  // namespace

// Each name goes through the whole round: sealed and decrypted over the folder, a container
// that is not one named among the failures, and the chain with a memo that would reorder the
// line.
TEST_F(CliEscaping, NamesAndMemosFromFilesAreShownEscaped) {
    KV_POSIX_ONLY("file names with control characters");
    for (const auto& n : NAMES) {
        file(QStringLiteral("受信/") + text(n.name) + QStringLiteral(".txt"), "data");
    }
    const QString memo = QStringLiteral("memo\u200f\u202eevil\x1b[8m");
    const CliResult enc =
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--recursive"),
                 QStringLiteral("--password-stdin"), QStringLiteral("--memo"), memo, folder()},
                PASSWORD_LINE);
    ASSERT_EQ(enc.exit_code, 0) << enc.err.toStdString();
    expect_nothing_raw(enc);
    for (const auto& n : NAMES) {
        SCOPED_TRACE(text(n.shown).toStdString());
        EXPECT_TRUE(enc.out.contains(QStringLiteral("暗号化完了: ") + shown(n.shown, ".txt.vqel")))
            << enc.out.toStdString();
        // The junk container is made after the encryption, which would skip it anyway.
        write_bytes(path(n.name, ".junk.vqel"), "not a container");
    }

    const CliResult dec = run_cli({QStringLiteral("decrypt"), QStringLiteral("--recursive"),
                                   QStringLiteral("--password-stdin"), folder()},
                                  PASSWORD_LINE);
    EXPECT_EQ(dec.exit_code, 2) << "every failure is a file that is no container";
    expect_nothing_raw(dec);
    for (const auto& n : NAMES) {
        SCOPED_TRACE(text(n.shown).toStdString());
        EXPECT_TRUE(
            dec.out.contains(QStringLiteral("復号化完了: ") + shown(n.shown, ".txt_decrypted")))
            << dec.out.toStdString();
        EXPECT_EQ(read_bytes(path(n.name, ".txt_decrypted")), "data");
        EXPECT_TRUE(dec.out.contains(QStringLiteral("  失敗: ") + shown(n.shown, ".junk.vqel: ")))
            << dec.out.toStdString();
        EXPECT_TRUE(
            dec.err.contains(QStringLiteral("kessvane-cli: ") + shown(n.shown, ".junk.vqel: ")))
            << dec.err.toStdString();
    }

    for (const auto& n : NAMES) {
        SCOPED_TRACE(text(n.shown).toStdString());
        const CliResult chain = run_cli({QStringLiteral("chain"), path(n.name, ".txt.vqel")});
        EXPECT_EQ(chain.exit_code, 0) << chain.err.toStdString();
        expect_nothing_raw(chain);
        EXPECT_TRUE(chain.out.startsWith(shown(n.shown, ".txt.vqel: "))) << chain.out.toStdString();
        EXPECT_TRUE(chain.out.contains(QStringLiteral("memo\\u200f\\u202eevil\\x1b[8m\n")))
            << chain.out.toStdString();

        const CliResult broken = run_cli({QStringLiteral("chain"), path(n.name, ".junk.vqel")});
        EXPECT_EQ(broken.exit_code, 2);
        expect_nothing_raw(broken);
        EXPECT_TRUE(broken.err.contains(shown(n.shown, ".junk.vqel: ")))
            << broken.err.toStdString();
    }
}

// The JSON stays JSON that gives back the very names, with nothing raw on the way.
TEST_F(CliEscaping, JsonOutputEscapesInsideItsStrings) {
    KV_POSIX_ONLY("file names with control characters");
    const auto& n = NAMES[0];
    const QString plain =
        file(QStringLiteral("受信/") + text(n.name) + QStringLiteral(".txt"), "x");
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
                       QStringLiteral("--memo"), QStringLiteral("\u200f\x7f"), plain},
                      PASSWORD_LINE)
                  .exit_code,
              0);
    const QString container = plain + QStringLiteral(".vqel");
    for (const auto& other : NAMES) {
        write_bytes(path(other.name, ".rqel"), "not a container");
    }

    const CliResult check = run_cli({QStringLiteral("check"), QStringLiteral("--recursive"),
                                     QStringLiteral("--json"), folder()});
    EXPECT_EQ(check.exit_code, 1) << "the .rqel files are junk";
    expect_nothing_raw(check);
    QJsonParseError error{};
    const QJsonArray files = QJsonDocument::fromJson(check.out.toUtf8(), &error)
                                 .object()
                                 .value(QStringLiteral("files"))
                                 .toArray();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << check.out.toStdString();
    QStringList paths;
    for (const QJsonValue& f : files) paths << f[QStringLiteral("path")].toString();
    for (const auto& other : NAMES) EXPECT_TRUE(paths.contains(path(other.name, ".rqel")));
    EXPECT_TRUE(paths.contains(container));

    const CliResult chain = run_cli({QStringLiteral("chain"), QStringLiteral("--json"), container});
    EXPECT_EQ(chain.exit_code, 0);
    expect_nothing_raw(chain);
    const QJsonArray blocks = QJsonDocument::fromJson(chain.out.toUtf8(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << chain.out.toStdString();
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks.last()[QStringLiteral("memo")].toString(), QStringLiteral("\u200f\x7f"));
    EXPECT_TRUE(chain.err.contains(shown(n.shown, ".txt.vqel: "))) << chain.err.toStdString();
}
