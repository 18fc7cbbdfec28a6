#include "platform/secure_overwrite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

namespace {

class SecureOverwrite : public ::testing::Test {
protected:
    QString make_file(const QString& name, const QByteArray& data) {
        const QString p = env.path(name);
        write_bytes(p, data);
        return p;
    }

    TempAppData env;
};

}  // namespace

TEST_F(SecureOverwrite, MakeWritableAddsOwnerWriteOnly) {
    const QString p = make_file(QStringLiteral("ro.txt"), "x");
    ASSERT_TRUE(QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    make_owner_writable(p);
    EXPECT_EQ(QFile::permissions(p) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    EXPECT_NO_THROW(make_owner_writable(env.path(QStringLiteral("missing"))));
}

TEST_F(SecureOverwrite, ReplacesEveryByteThenTruncates) {
    // A second hard link keeps the inode visible after the overwrite so its result can be seen.
    const qint64 size = SECURE_OVERWRITE_CHUNK + 1;
    const QString p = make_file(QStringLiteral("big.bin"), QByteArray(size, '\0'));
    const QString witness = env.path(QStringLiteral("witness.bin"));
    ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(witness).constData()), 0);

    secure_overwrite(p, 3);
    EXPECT_TRUE(QFileInfo::exists(p));
    EXPECT_EQ(QFileInfo(witness).size(), 0);
}

TEST_F(SecureOverwrite, OnePassReplacesEveryChunkAndTheRemainder) {
    const qint64 chunk = 4096;
    const qint64 size = 3 * chunk + 16;
    const QString p = make_file(QStringLiteral("f.bin"), QByteArray(size, '\0'));
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        ASSERT_TRUE(overwrite_pass(f, size, chunk));
    }
    const QByteArray after = read_bytes(p);
    ASSERT_EQ(after.size(), size);
    for (qint64 at = 0; at < size; at += chunk) {
        const QByteArray piece = after.mid(at, std::min(chunk, size - at));
        EXPECT_NE(piece, QByteArray(piece.size(), '\0')) << "chunk at " << at;
    }
}
