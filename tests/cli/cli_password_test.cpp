// kessvane-cli encrypt, decrypt and chain, run as a user would run them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>

#include "cli_runner.h"
#include "platform/crypto.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

namespace {

// Drives the command line tool as a separate process and judges it by exit status, the text on
// both output streams and the files it leaves in the test folder. A typical test writes a source
// there, encrypts it to the same name plus .vqel or .vqelwav, decrypts that to a name ending in
// _decrypted and compares bytes. The order of commands matters, because a successful decryption of
// a .vqel also adds a block to the chain stored in it. The password normally arrives as one line
// on standard input; the space inside this one belongs to it.
const QByteArray PASSWORD_LINE = "pass word\n";

// Runs a real tool (xz) and gives its exit code and standard output.
std::pair<int, QByteArray> tool(const QString& program, const QStringList& args,
                                const QByteArray& input = {}) {
    // Closing the write channel after the input gives the tool its end of file; without it xz -c
    // would wait for more until the minute is over. QProcess collects the output while it waits,
    // so a large result does not block the tool on a full pipe.
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput()};
}

// gtest builds a new Cli for each TEST_F, so tests share these helpers but no object state.
class Cli : public CliFileTest {
protected:
    // Decryption writes its result beside the container and may add a block to it, so tests that
    // decrypt a fixture work on a copy in the test folder and leave the stored one as it is.
    QString copy_fixture(const QString& name) {
        const QString p = env.path(name);
        EXPECT_TRUE(QFile::copy(fixture_path(name), p));
        // QFile::copy carries the permissions over, so a fixture that is read-only in the source
        // tree would give a copy the tool cannot update.
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return p;
    }
    // Derives the output name the tool is expected to choose: x.bin.vqel gives x.bin_decrypted.
    // The longer suffix has to go first, since .vqel is its beginning: the other order would turn
    // w.bin.vqelwav into w.bin_decryptedwav. Both replacements act on the whole path, so neither
    // suffix may occur in a folder name.
    static QString decrypted(const QString& container) {
        QString out = container;
        return out.replace(QStringLiteral(".vqelwav"), QStringLiteral("_decrypted"))
            .replace(QStringLiteral(".vqel"), QStringLiteral("_decrypted"));
    }
};

}  // namespace

TEST_F(Cli, RoundTripInBothForms) {
    for (bool wav : {false, true}) {
        SCOPED_TRACE(wav ? "vqelwav" : "vqel");
        const QByteArray data = random_bytes(200000);
        // The two passes need different source names: decrypted() gives the same result for both
        // suffixes, so with one name the second pass would find the first one's output already
        // there.
        const QString src = file(wav ? QStringLiteral("w.bin") : QStringLiteral("x.bin"), data);
        const QString container =
            src + (wav ? QStringLiteral(".vqelwav") : QStringLiteral(".vqel"));
        QStringList args{QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
                         QStringLiteral("--memo"), QStringLiteral("送付前")};
        if (wav) args << QStringLiteral("--wav");
        CliResult enc = run_cli(args << src, PASSWORD_LINE);
        ASSERT_EQ(enc.exit_code, 0) << enc.err.toStdString();
        // Compared whole, not searched: standard output must hold this one line and nothing else.
        EXPECT_EQ(enc.out, QStringLiteral("完了: 暗号化完了: %1\n").arg(container));
        EXPECT_EQ(read_bytes(src), data) << "delete_mode none keeps the source";

        CliResult dec =
            run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), container},
                    PASSWORD_LINE);
        ASSERT_EQ(dec.exit_code, 0) << dec.err.toStdString();
        EXPECT_EQ(read_bytes(decrypted(container)), data);

        // Run after the decryption on purpose. Encryption stores the first block and decryption of
        // a .vqel adds the second; asked earlier, both forms would show one block.
        CliResult chain = run_cli({QStringLiteral("chain"), container});
        EXPECT_EQ(chain.exit_code, 0) << chain.err.toStdString();
        // The WAV form is never written back, so only the .vqel chain grows.
        EXPECT_TRUE(chain.out.startsWith(container + (wav ? QStringLiteral(": 1 ブロック\n")
                                                          : QStringLiteral(": 2 ブロック\n"))))
            << chain.out.toStdString();
        // The memo was given to encrypt and can be read back here without any password.
        EXPECT_TRUE(chain.out.contains(QStringLiteral("送付前")));
        // The chain's verdict, then its seals': each block this program appends is sealed, here
        // (no key pair) by the password alone, which nothing checks without the password.
        EXPECT_TRUE(chain.out.contains(QStringLiteral(
            "ブロックチェーンは整合しています。\n封印: 未確認です（最後のブロックの封印は"
            "「パスワードのみ（未確認）」")))
            << chain.out.toStdString();
        EXPECT_TRUE(chain.out.contains(QStringLiteral("何も証明しません")));
    }
}

// Checks the layout from outside with the xz tool, so an error that the program's writer and
// reader had in common would still show.
TEST_F(Cli, VqelIsAnXzStreamThatTheXzToolReads) {
    const QString src = file(QStringLiteral("doc.txt"), "contents");
    ASSERT_EQ(
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), src}, PASSWORD_LINE)
            .exit_code,
        0);
    // The -t option decodes the whole stream and compares its check values without writing
    // anything.
    EXPECT_EQ(
        tool(QStringLiteral("xz"), {QStringLiteral("-t"), src + QStringLiteral(".vqel")}).first, 0);
    // With -c the result goes to standard output, so xz does not have to derive a file name from
    // the suffix .vqel, which it does not know.
    auto [code, payload] =
        tool(QStringLiteral("xz"), {QStringLiteral("-dc"), src + QStringLiteral(".vqel")});
    EXPECT_EQ(code, 0);
    // The source "contents" has 8 bytes and takes up 8 here, so the encrypted part is as long as
    // the content; with the other 44 bytes the marker begins at offset 52. Another source text
    // would need another number in place of the 8.
    EXPECT_EQ(payload.indexOf("BLOCKCHAIN_DATA_START\n"), 44 + 8);

    CliResult json =
        run_cli({QStringLiteral("chain"), QStringLiteral("--json"), src + QStringLiteral(".vqel")});
    EXPECT_EQ(json.exit_code, 0);
    // The marker line is 22 bytes long with its line feed, so the chain text begins at 44 + 8 + 22
    // = 74 and runs to the end of the payload. The command adds one line feed of its own.
    EXPECT_EQ(json.out.toUtf8(), payload.mid(44 + 8 + 22) + "\n")
        << "--json prints the stored chain text";
}

// A single password line serves both files, in encryption and in decryption; a tool that asked
// again for the second file would meet the end of input.
TEST_F(Cli, SeveralFilesShareOnePasswordAndAMemoHoldingItWarns) {
    const QString a = file(QStringLiteral("a.txt"), "A");
    const QString b = file(QStringLiteral("b.txt"), "B");
    CliResult enc = run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
                             QStringLiteral("--memo"), QStringLiteral("my pass word"), a, b},
                            PASSWORD_LINE);
    ASSERT_EQ(enc.exit_code, 0) << enc.err.toStdString();
    // The memo "my pass word" contains the password "pass word". The warning comes once per file,
    // hence 2, and it is no failure: the status above is still 0.
    EXPECT_EQ(enc.err.count(QStringLiteral("警告: メモにパスワードが含まれています。")), 2);
    CliResult dec = run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"),
                             a + QStringLiteral(".vqel"), b + QStringLiteral(".vqel")},
                            PASSWORD_LINE);
    ASSERT_EQ(dec.exit_code, 0) << dec.err.toStdString();
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("a.txt_decrypted"))), "A");
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("b.txt_decrypted"))), "B");
}

TEST_F(Cli, WrongPasswordFailsAndWritesNothing) {
    const QString src = file(QStringLiteral("s.txt"), "secret");
    ASSERT_EQ(
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), src}, PASSWORD_LINE)
            .exit_code,
        0);
    const QString container = src + QStringLiteral(".vqel");
    // Kept for the comparison at the end: a successful decryption would have added a block, so
    // unchanged bytes show that a failed attempt is not recorded in the container.
    const QByteArray before = read_bytes(container);
    CliResult dec = run_cli(
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), container}, "Pass word\n");
    // The password tried differs from the right one in the case of its first letter alone. Status
    // 3 keeps this apart from the 4 that a damaged container gives, although the message has to
    // leave both explanations open.
    EXPECT_EQ(dec.exit_code, 3) << "a wrong password has its own status";
    EXPECT_TRUE(dec.err.contains(
        QStringLiteral("復号失敗：パスワードが間違っているか、ファイルが改ざんされています。")));
    EXPECT_FALSE(QFileInfo::exists(decrypted(container)));
    EXPECT_EQ(read_bytes(container), before);
}

// The encrypted part of an older version put under the chain of a newer one: every command
// that reads the chain says so on a line of its own and ends with status 1; decryption gives
// the content but adds nothing to a history that is not this content's.
TEST_F(Cli, AChainSplicedOverAnotherCiphertextIsNamedByEveryCommand) {
    const QString v1 = file(QStringLiteral("v1.txt"), "first version");
    const QString v2 = file(QStringLiteral("contract.txt"), "second version");
    // Both files are encrypted with the same password, so the old encrypted part can still be
    // opened after it has been moved into the other container.
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), v1, v2},
                      PASSWORD_LINE)
                  .exit_code,
              0);
    const auto payload = [](const QString& vqel) {
        return tool(QStringLiteral("xz"), {QStringLiteral("-dc"), vqel}).second;
    };
    const QByteArray old_payload = payload(v1 + QStringLiteral(".vqel"));
    const QByteArray new_payload = payload(v2 + QStringLiteral(".vqel"));
    const QByteArray marker = "BLOCKCHAIN_DATA_START\n";
    // The cut is at the marker: everything before it comes from v1, the marker and the chain
    // behind it from v2. The marker itself is taken once, from the second half.
    const QByteArray spliced = old_payload.left(old_payload.indexOf(marker)) +
                               new_payload.sliced(new_payload.indexOf(marker));
    const QString container = v2 + QStringLiteral(".vqel");
    // Compressed again by xz, so the container is a valid stream with a matching check; what the
    // commands object to can then be nothing but the pairing of chain and ciphertext.
    write_bytes(container, tool(QStringLiteral("xz"), {QStringLiteral("-c")}, spliced).second);
    const QByteArray before = read_bytes(container);
    const QString foreign = QStringLiteral("いまの暗号文の記録ではありません");

    CliResult chain = run_cli({QStringLiteral("chain"), container});
    EXPECT_EQ(chain.exit_code, 1);
    // The chain's blocks still fit each other, so its own verdict stays good; the complaint about
    // the ciphertext follows on a separate line that begins with the container's path.
    EXPECT_TRUE(chain.out.contains(QStringLiteral("ブロックチェーンは整合しています。\n") +
                                   container + QStringLiteral(": ")))
        << chain.out.toStdString();
    EXPECT_TRUE(chain.out.contains(foreign));

    CliResult check = run_cli({QStringLiteral("check"), container});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_TRUE(check.out.contains(QStringLiteral("異常"))) << check.out.toStdString();

    CliResult dec = run_cli(
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), container}, PASSWORD_LINE);
    EXPECT_EQ(dec.exit_code, 1);
    // The two streams are joined because the test asks that the notice is given, not on which
    // stream.
    EXPECT_TRUE((dec.out + dec.err).contains(foreign));
    // The name comes from contract.txt, but the content is that of v1.txt, whose encrypted part
    // now sits in the container.
    EXPECT_EQ(read_bytes(decrypted(container)), "first version");
    EXPECT_EQ(read_bytes(container), before);
}

TEST_F(Cli, AMemoOverTheLimitIsRefusedBeforeThePassword) {
    const QString src = file(QStringLiteral("m.txt"), "memo");
    // The file given to decrypt is the plain source, not a container. That the memo is what gets
    // reported shows that its length is checked before the file's form is.
    for (const char* command : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(command);
        // 1001 characters is the smallest length over the limit of 1000.
        CliResult r = run_cli({QString::fromLatin1(command), QStringLiteral("--password-stdin"),
                               QStringLiteral("--memo"), QString(1001, u'm'), src},
                              PASSWORD_LINE);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("メモが長すぎます（上限 1000 文字）")))
            << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral(".vqel")));
    }
}

// A file that is no container ends with 2, one that was cut short or altered with 4, whether
// decrypt tried the password or chain and check read it without one; the lines say so in
// words, and nothing is written: the file stays as it was.
TEST_F(Cli, UnreadableContainersEndWithOneStatusInEveryCommandAndLeaveEverythingAsItWas) {
    const QString real = file(QStringLiteral("r.txt"), QByteArray(5000, 'r'));
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), real},
                      PASSWORD_LINE)
                  .exit_code,
              0);
    const QByteArray good = read_bytes(real + QStringLiteral(".vqel"));
    // A sound xz stream that lacks the chain marker: it decompresses without error, yet counts as
    // no container (2) and not as a damaged one (4).
    const QByteArray no_marker =
        tool(QStringLiteral("xz"), {QStringLiteral("-c")}, QByteArray(100, 'p')).second;
    QByteArray flipped = good;  // the stored block's check fails: damaged, like a cut one
    // XOR with 1 changes the byte whatever its value, so the case cannot turn into an intact file
    // by chance; the length stays the same.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    // Encrypting the same source a second time works because the first run left it in place.
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--wav"),
                       QStringLiteral("--password-stdin"), real},
                      PASSWORD_LINE)
                  .exit_code,
              0);
    const QByteArray wav = read_bytes(real + QStringLiteral(".vqelwav"));
    // An empty file counts as cut short and gives 4, while text that was never xz gives 2. The
    // RIFF case passes its length, 16, because the literal holds zero bytes: built from the
    // pointer alone, the array would end after "RIFF".
    const struct {
        const char* name;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"flipped.vqel", flipped, 4},
        {"text.vqel", "just text, not xz", 2},
        {"empty.vqel", "", 4},
        {"cut.vqel", good.left(good.size() / 2), 4},
        {"nomarker.vqel", no_marker, 2},
        {"notriff.vqelwav", QByteArray("RIFF\0\0\0\0WAVEjunk", 16), 4},
        {"cut.vqelwav", wav.left(wav.size() / 2), 4},
    };
    for (const auto& [name, bytes, status] : cases) {
        const QString p = file(QString::fromUtf8(name), bytes);
        // The three commands run one after another on the same file, so the checks below also make
        // sure that none of them changes what the next one reads. The password line is supplied to
        // all three, though chain and check are not told to use it.
        for (const QStringList& command :
             {QStringList{QStringLiteral("decrypt"), QStringLiteral("--password-stdin")},
              QStringList{QStringLiteral("chain")}, QStringList{QStringLiteral("check")}}) {
            SCOPED_TRACE(command.first().toStdString() + ' ' + name);
            const CliResult r = run_cli(command + QStringList{p}, PASSWORD_LINE);
            EXPECT_EQ(r.exit_code, status) << r.err.toStdString() << r.out.toStdString();
            EXPECT_FALSE(r.err.isEmpty() && r.out.isEmpty());
            // Said for whoever holds the file, not in the words of the layer that found out.
            EXPECT_FALSE((r.err + r.out).contains(QStringLiteral("xz")))
                << r.err.toStdString() << r.out.toStdString();
            EXPECT_FALSE(QFileInfo::exists(decrypted(p)));
            EXPECT_EQ(read_bytes(p), bytes);
        }
    }
    // A file that does not exist shares status 2 with one that is no container.
    CliResult missing = run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"),
                                 env.path(QStringLiteral("none.vqel"))},
                                PASSWORD_LINE);
    EXPECT_EQ(missing.exit_code, 2);
}

// Ctrl+C or SIGTERM during the work: the command stops with 128 + the signal, and the
// folder is as it was (no container, no temporary file, the source untouched).
TEST_F(Cli, SignalsStopTheWorkAndLeaveTheFolderAsItWas) {
    const QString big = env.path(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The size, 2147483648 bytes, keeps the encryption busy long enough for the signal to
        // arrive during the work. The shift is done in qint64 because the result does not fit a
        // 32-bit int.
        ASSERT_TRUE(f.resize(qint64{2} << 30));  // sparse: costs no disk until encrypted
    }
    // Hidden files are listed too, so a leftover temporary file whose name begins with a dot would
    // be noticed. The same list serves both signals, so the first run must leave nothing behind
    // for the second.
    const QStringList before = QDir(env.root()).entryList(QDir::Files | QDir::Hidden);
    // SIGINT is 2 and SIGTERM is 15, which gives 128 + 2 = 130 and 128 + 15 = 143.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        QProcess p;
        // Runs in the child before the program starts. The new session has no controlling
        // terminal, so the command cannot turn to the terminal the tests were started from.
        p.setChildProcessModifier([] { ::setsid(); });
        p.start(QStringLiteral(KV_CLI),
                {QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), big});
        ASSERT_TRUE(p.waitForStarted());
        p.write(PASSWORD_LINE);
        p.waitForBytesWritten();
        p.closeWriteChannel();
        // Signal once the source is open: the work has begun.
        const QByteArray wanted = QFile::encodeName(big);
        // Looks through the child's open descriptors in /proc until one points to the source. The
        // link shows the resolved absolute path, so the test folder's path must contain no
        // symbolic link, or the two would never match.
        bool reading = false;
        // At most 3000 rounds with a pause of 5 ms, so about 15 seconds before the test gives up.
        for (int i = 0; i < 3000 && !reading; ++i) {
            // 0 to 2 are the standard streams, so the search begins at 3.
            for (int fd = 3; fd < 64 && !reading; ++fd) {
                char target[4096];
                const QByteArray link =
                    "/proc/" + QByteArray::number(p.processId()) + "/fd/" + QByteArray::number(fd);
                // readlink does not end the text with a zero byte, so the array below is built
                // from n. For a number that is not open it returns -1, which the test n > 0 rules
                // out.
                const ssize_t n = ::readlink(link.constData(), target, sizeof target);
                reading = n > 0 && QByteArray(target, n) == wanted;
            }
            if (!reading) QThread::msleep(5);
        }
        ASSERT_TRUE(reading) << p.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        // A normal exit means the command caught the signal, cleaned up and returned its own
        // status; a process killed by the signal would be reported as CrashExit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), status) << p.readAllStandardError().toStdString();
        EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), before);
        EXPECT_EQ(QFileInfo(big).size(), qint64{2} << 30);
    }
}

TEST_F(Cli, ReadsWhatAnIndependentWriterWrote) {
    // The chain command reads the fixtures where they lie; the decryptions further down use copies
    // because they write.
    CliResult intact =
        run_cli({QStringLiteral("chain"), fixture_path(QStringLiteral("greeting.txt.vqel"))});
    EXPECT_EQ(intact.exit_code, 0);
    EXPECT_TRUE(intact.out.contains(QStringLiteral(": 2 ブロック\n")));
    // The intact file comes last on purpose: status 1 has to survive a later success, so it cannot
    // simply be the result of the last file.
    CliResult tampered =
        run_cli({QStringLiteral("chain"), fixture_path(QStringLiteral("tampered.txt.vqel")),
                 fixture_path(QStringLiteral("greeting.txt.vqel"))});
    EXPECT_EQ(tampered.exit_code, 1) << "one chain not intact";
    EXPECT_TRUE(tampered.out.contains(QStringLiteral("ブロックチェーンに不整合があります。")));

    // Fixture, its password and the SHA-256 of the content expected from it. The accented password
    // is sent as UTF-8 and must be accepted, unlike the Japanese ones refused in
    // PasswordOnlyFromTerminalOrStdin.
    const std::tuple<const char*, const char*, const char*> containers[] = {
        {"greeting.txt.vqel", "correct horse",
         "d8d1080a6d07358911c77258662b88b3ed2189c3b9e976565bb6d2a1e50ed159"},
        {"legacy.txt.vqel", "café crème",
         "fd317e25203a185ea53205f6f08d98fd1a5432d6926f840dede065a1322d2839"},
        {"tones.bin.vqelwav", "wav pw",
         "10fc3c51a152e90e5b90319b601d92ccf37290ef53c35ff92507687d8a911a08"},
    };
    for (const auto& [name, password, digest] : containers) {
        SCOPED_TRACE(name);
        const QString p = copy_fixture(QString::fromUtf8(name));
        CliResult dec = run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), p},
                                QByteArray(password) + "\n");
        ASSERT_EQ(dec.exit_code, 0) << dec.err.toStdString();
        EXPECT_EQ(sha256_hex(read_bytes(decrypted(p))), QString::fromUtf8(digest));
    }
}

TEST_F(Cli, UsageErrorsAndHelp) {
    // The rows run from no command at all to a well-formed call whose file does not exist. The
    // --password row makes sure that a password written as an argument is refused.
    const std::vector<QStringList> usage_errors = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("encrypt")},
        {QStringLiteral("chain")},
        {QStringLiteral("decrypt"), QStringLiteral("--bogus"), QStringLiteral("x.vqel")},
        {QStringLiteral("encrypt"), QStringLiteral("--password"), QStringLiteral("pw"),
         QStringLiteral("f")},
        {QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), QStringLiteral("--memo")},
        {QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
         env.path(QStringLiteral("missing.txt"))},
    };
    for (const QStringList& args : usage_errors) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        CliResult r = run_cli(args, PASSWORD_LINE);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_FALSE(r.err.isEmpty());
    }
    // What the option parser refuses is said in the tool's own words, with the usage line.
    const struct {
        QStringList args;
        // The start of the error output, not just a part of it: the message has to come before the
        // usage line. With several unknown options, all are named in one message, as in "-z,
        // --what".
        const char* says;
    } parse_errors[] = {
        {{QStringLiteral("decrypt"), QStringLiteral("--bogus"), QStringLiteral("x.vqel")},
         "kessvane-cli: 不明なオプションです: --bogus\n"},
        {{QStringLiteral("encrypt"), QStringLiteral("-z"), QStringLiteral("--what"),
          QStringLiteral("f")},
         "kessvane-cli: 不明なオプションです: -z, --what\n"},
        {{QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), QStringLiteral("--memo")},
         "kessvane-cli: --memo には値を指定してください\n"},
        {{QStringLiteral("chain"), QStringLiteral("--json=yes"), QStringLiteral("x.vqel")},
         "kessvane-cli: --json は値を取りません\n"},
    };
    for (const auto& c : parse_errors) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = run_cli(c.args, PASSWORD_LINE);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("使い方: kessvane-cli ")));
    }
    // Help that was asked for goes to standard output with status 0, whereas the usage line after
    // a mistake goes to standard error with status 2.
    for (const char* command : {"encrypt", "decrypt", "chain"}) {
        CliResult r = run_cli({QString::fromUtf8(command), QStringLiteral("--help")});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.out.startsWith(
            QStringLiteral("使い方: kessvane-cli %1 ").arg(QString::fromUtf8(command))));
    }
    CliResult overview = run_cli({QStringLiteral("--help")});
    EXPECT_EQ(overview.exit_code, 0);
    // The line feed and the two spaces tie the match to an entry in the list of commands, so the
    // word chain inside a sentence would not do.
    EXPECT_TRUE(overview.out.contains(QStringLiteral("\n  chain ")));
}

TEST_F(Cli, PasswordOnlyFromTerminalOrStdin) {
    const QString src = file(QStringLiteral("p.txt"), "data");
    const QString container = src + QStringLiteral(".vqel");
    // No terminal here and no --password-stdin: refuse before anything is written.
    CliResult no_tty = run_cli({QStringLiteral("encrypt"), src}, PASSWORD_LINE);
    // A usable password line was waiting on standard input, but without --password-stdin it must
    // not be taken; the message names the option that would allow it.
    EXPECT_EQ(no_tty.exit_code, 2);
    EXPECT_TRUE(no_tty.err.contains(QStringLiteral("--password-stdin")));
    CliResult eof =
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), src}, "");
    // Input that ends before any line is status 2; an empty line, the first row of the table
    // below, is an empty password and gives 1.
    EXPECT_EQ(eof.exit_code, 2);
    // Passwords no container takes: refused before any file is touched, in either direction.
    const QString other = file(QStringLiteral("o.txt"), "other");
    // Gives the decrypt rows a real container, so that their refusal is due to the password and
    // not to the file.
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), other},
                      PASSWORD_LINE)
                  .exit_code,
              0);
    const QString sealed = other + QStringLiteral(".vqel");
    const QByteArray sealed_bytes = read_bytes(sealed);
    const struct {
        const char* command;
        QString path;
        QByteArray line;
        int status;
        QString says;
    } refused[] = {
        {"encrypt", src, "\n", 1, QStringLiteral("パスワードを入力してください。")},
        {"encrypt", src, "パスワード\n", 2,
         QStringLiteral("パスワードに使用できない文字が含まれています。")},
        {"decrypt", sealed, "パスワード\n", 2,
         QStringLiteral("パスワードに使用できない文字が含まれています。")},
        {"decrypt", sealed, "emoji 😀\n", 2,
         QStringLiteral("パスワードに使用できない文字が含まれています。")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.command) + ' ' + c.line.toStdString());
        const CliResult r = run_cli(
            {QString::fromUtf8(c.command), QStringLiteral("--password-stdin"), c.path}, c.line);
        EXPECT_EQ(r.exit_code, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        // All four checks run for each row, whichever command it uses: no container for src, no
        // output from sealed, and both inputs byte for byte as before.
        EXPECT_FALSE(QFileInfo::exists(container));
        EXPECT_FALSE(QFileInfo::exists(decrypted(sealed)));
        EXPECT_EQ(read_bytes(sealed), sealed_bytes);
        EXPECT_EQ(read_bytes(src), "data");
    }
    // A password source names one that exists, stands alone, and asks on a terminal.
    const struct {
        QStringList options;
        const char* says;
    } sources[] = {
        {{QStringLiteral("--password-source"), QStringLiteral("nope")},
         "nope: 不明なパスワードの取り出し先です"},
        {{QStringLiteral("--password-source"), QStringLiteral("ic"),
          QStringLiteral("--password-stdin")},
         "--password-stdin と --password-source は同時に指定できません"},
        {{QStringLiteral("--password-source"), QStringLiteral("ic")},
         "端末がありません。--password-source ic は PIN などを端末で尋ねます"},
    };
    for (const auto& c : sources) {
        CliResult r = run_cli(QStringList{QStringLiteral("encrypt")} + c.options + QStringList{src},
                              PASSWORD_LINE);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(container));
    }
    EXPECT_TRUE(run_cli({QStringLiteral("decrypt"), QStringLiteral("--help")})
                    .out.contains(QStringLiteral("--password-source <SOURCE>")));
    // CR LF from a Windows-made file is one line end, not part of the password.
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), src},
                      "pass word\r\n")
                  .exit_code,
              0);
    // Encrypted with CR LF, decrypted with LF alone: had the CR stayed in the password, the two
    // would differ and this would end with 3.
    EXPECT_EQ(run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), container},
                      PASSWORD_LINE)
                  .exit_code,
              0);
}

TEST_F(Cli, DisposalFollowsTheConfigurationFile) {
    // Each run is a new process, so a change to the configuration between two runs takes effect in
    // the next one.
    set_delete_mode("auto");
    const QString a = file(QStringLiteral("auto.txt"), "A");
    ASSERT_EQ(
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), a}, PASSWORD_LINE)
            .exit_code,
        0);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(a + QStringLiteral(".vqel")));

    set_delete_mode("ask");
    const QString b = file(QStringLiteral("ask.txt"), "B");
    CliResult r =
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), b}, PASSWORD_LINE);
    // A deletion that was declined is no failure: the container has been written and the status
    // stays 0.
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(b), "B") << "without a terminal the question is answered no";
    EXPECT_TRUE(r.err.contains(QStringLiteral("削除確認: %1 を削除しますか？ → いいえ").arg(b)));
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("キャンセル: 削除を中止しました。\n")));
}

// Japanese folder and file names, whatever the locale says: every path goes through Qt's
// file API, never through a conversion in the C or C++ locale.
TEST_F(Cli, JapaneseNamesUnderEitherLocale) {
    // Automatic deletion with one overwriting pass brings the removal of the source into the test
    // as well, so that step too has to cope with the Japanese names.
    write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                "[general]\ndelete_mode = auto\n[security]\nsecure_delete = true\n"
                "secure_passes = 1\n");
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Starts from the inherited environment and replaces just the two locale variables. LC_ALL
        // outranks LANG and the other LC_ variables, so the locale of the machine running the
        // tests has no influence.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), QString::fromUtf8(locale));
        environment.insert(QStringLiteral("LC_ALL"), QString::fromUtf8(locale));
        // One folder per locale, so the second pass does not meet files of the first; its name
        // also contains a space.
        const QString folder = env.path(QStringLiteral("書類 ") + QString::fromUtf8(locale));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (bool wav : {false, true}) {
            SCOPED_TRACE(wav ? "vqelwav" : "vqel");
            const QString src = QDir(folder).filePath(wav ? QStringLiteral("音声 café.bin")
                                                          : QStringLiteral("報告書 café.txt"));
            write_bytes(src, "内容");
            const QString container =
                src + (wav ? QStringLiteral(".vqelwav") : QStringLiteral(".vqel"));
            QStringList args{QStringLiteral("encrypt"), QStringLiteral("--password-stdin")};
            if (wav) args << QStringLiteral("--wav");
            CliResult enc = run_cli(args << src, PASSWORD_LINE, environment);
            ASSERT_EQ(enc.exit_code, 0) << enc.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(src)) << "disposed of after the container was written";

            CliResult dec =
                run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), container},
                        PASSWORD_LINE, environment);
            ASSERT_EQ(dec.exit_code, 0) << dec.err.toStdString();
            // The source is gone by now, so this content can have come from nowhere but the
            // container.
            EXPECT_EQ(read_bytes(decrypted(container)), QByteArray("内容"));
            CliResult chain = run_cli({QStringLiteral("chain"), container}, {}, environment);
            EXPECT_EQ(chain.exit_code, 0) << chain.err.toStdString();
            // The path must come out in the listing unchanged, under the C locale too, with no
            // character replaced.
            EXPECT_TRUE(chain.out.contains(container)) << chain.out.toStdString();
            // The WAV form keeps its chain as it was written; a .vqel records the decryption.
            EXPECT_TRUE(chain.out.contains(wav ? QStringLiteral(": 1 ブロック\n")
                                               : QStringLiteral(": 2 ブロック\n")));
            QFile::remove(decrypted(container));
        }
    }
}
