// Where outputs land: a symbolic link at an output name is replaced, never written through;
// names near the length limit work; permission bits follow the file they come from; inputs
// that are no regular files are refused; a full disk is named.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "container/container_core.h"
#include "container_fixture.h"
#include "platform/atomic_file.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

unsigned mode_of(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

}  // namespace

class OutputFiles : public ContainerTest {
protected:
    void SetUp() override { set_delete_mode("none"); }
    QString encrypted(const QString& source) {
        return encrypt_container({source, "pw", {}}, Work()).path;
    }
};

TEST_F(OutputFiles, SymbolicLinkAtAnOutputNameIsReplacedNotFollowed) {
    const QString victim = make_file(QStringLiteral("bashrc"), "the owner's own file");
    const QString source = make_file(QStringLiteral("x"), "attacker's content");
    const QString vqel = encrypted(source);
    // Planted where the plaintext and the rewritten container go.
    const QString output = env.path(QStringLiteral("x_decrypted"));
    ASSERT_TRUE(QFile::link(victim, output));
    ASSERT_EQ(decrypt_container(vqel, "pw", {}, Work()).outcome, DecryptOutcome::Decrypted);
    EXPECT_FALSE(QFileInfo(output).isSymLink());
    EXPECT_EQ(read_bytes(output), "attacker's content");
    EXPECT_EQ(read_bytes(victim), "the owner's own file");

    const QString moved = env.path(QStringLiteral("elsewhere.vqel"));
    ASSERT_TRUE(QFile::rename(vqel, moved));
    ASSERT_TRUE(QFile::link(victim, vqel));
    encrypted(source);  // the container name is a link now
    EXPECT_FALSE(QFileInfo(vqel).isSymLink());
    EXPECT_EQ(read_bytes(victim), "the owner's own file");
}

TEST_F(OutputFiles, NamesNearTheLengthLimitRoundTripAgainAndAgain) {
    // 250 bytes: the container name itself (255) still fits; no temporary name may be longer.
    const QString source = make_file(QString(245, u'a'), "long name");
    const QString vqel = encrypted(source);
    ASSERT_EQ(decrypt_container(vqel, "pw", {}, Work()).outcome, DecryptOutcome::Decrypted);
    encrypted(source);
    EXPECT_EQ(chain_of(vqel).chain.size(), 3u);
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// The container keeps the source's bits within the umask the process started with (read once,
// as reading it means setting it); the plaintext is the owner's alone, whatever bits the
// container came with (one received as 0644 must not become a readable secret).
TEST_F(OutputFiles, PermissionBitsFollowTheSourceWithinTheUmask) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const unsigned source_bits : {0600u, 0640u, 0644u, 0664u}) {
        SCOPED_TRACE(source_bits);
        const QString source = make_file(QStringLiteral("p%1").arg(source_bits, 0, 8), "bits");
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), source_bits), 0);
        const QString vqel = encrypted(source);
        const DecryptResult r = decrypt_container(vqel, "pw", {}, Work());
        EXPECT_EQ(mode_of(vqel), source_bits & ~mask);
        EXPECT_EQ(mode_of(r.output), 0600u);
    }
}

TEST_F(OutputFiles, InputsThatAreNoRegularFilesAreRefusedBeforeOpening) {
    const QString fifo = env.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(InputFile{fifo}, FileError);
    EXPECT_THROW(encrypted(fifo), FileError);
    EXPECT_THROW(InputFile{env.root()}, FileError);

    // A FIFO named like the container: no chain to take over, and no wait for a writer.
    const QString source = make_file(QStringLiteral("s.txt"), "data");
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + QStringLiteral(".vqel")).constData(), 0600), 0);
    const QString vqel = encrypted(source);
    EXPECT_TRUE(QFileInfo(vqel).isFile());
    EXPECT_EQ(chain_of(vqel).chain.size(), 1u);
}

TEST_F(OutputFiles, FullDiskIsNamedAndLeavesNothingBehind) {
    // A real full file system: a small tmpfs, where the machine lets this process mount one.
    // The disk fills in the first chunk, or while later chunks are still being read and sealed.
    struct Case {
        const char* size;
        qsizetype source_bytes;
    };
    for (const Case c : {Case{"size=256k", 150 * 1024}, Case{"size=24m", 20 << 20}}) {
        SCOPED_TRACE(c.size);
        const QString small = env.path(QStringLiteral("small"));
        ASSERT_TRUE(QDir().mkpath(small));
        if (::geteuid() != 0 ||
            ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, c.size) != 0) {
            GTEST_SKIP() << "no tmpfs mount allowed here";
        }
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount(at.constData()); }
        } unmount{QFile::encodeName(small)};
        const QString source = small + QStringLiteral("/big.bin");
        const QByteArray data = random_bytes(c.source_bytes);
        write_bytes(source, data);
        try {
            encrypted(source);
            ADD_FAILURE() << "the container cannot fit";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("ディスクの空き容量が足りません")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(source)) << "the file is named";
        }
        EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("big.bin")});
        EXPECT_EQ(read_bytes(source), data);
    }
}

// A stop asked for while a file of many chunks is being encrypted: the threads that write
// and hash stop too, and nothing is left beside the source, which is as it was.
TEST_F(OutputFiles, CancelInTheMiddleOfALongEncryptionLeavesNothing) {
    const QByteArray data = random_bytes(40 << 20);
    const QString source = make_file(QStringLiteral("long.bin"), data);
    qint64 done = 0;
    const Work stop_halfway([&done](Phase, qint64 d, qint64) { done = d; },
                            [&done] { return done >= (20 << 20); });
    EXPECT_THROW(encrypt_container({source, "pw", {}}, stop_halfway), CancelledError);
    EXPECT_GE(done, 20 << 20);
    EXPECT_LT(done, 40 << 20);
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("long.bin")});
    EXPECT_EQ(read_bytes(source), data);
}
