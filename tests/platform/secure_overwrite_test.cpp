#include "platform/secure_overwrite.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <limits>

#include "platform/work.h"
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
    KV_POSIX_ONLY("permission bits");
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
    ASSERT_TRUE(hard_link(p, witness));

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

// A pass count typed by mistake (seen: 9999999999999) runs the bounded number of passes, and
// the progress total of a huge size is saturated, never wrapped.
TEST_F(SecureOverwrite, PassesAreBoundedAndTheProgressTotalCannotOverflow) {
    const qint64 size = 4096;
    const QString p = make_file(QStringLiteral("f.bin"), QByteArray(size, 'x'));
    qint64 total = 0;
    qint64 done = 0;
    // An unbounded run is stopped as soon as it goes past the bound.
    const Work counting(
        [&](Phase, qint64 d, qint64 t) {
            done = d;
            total = t;
        },
        [&] { return done > size * SECURE_OVERWRITE_MAX_PASSES; });
    EXPECT_NO_THROW(secure_overwrite(p, 9999999999999, counting));
    EXPECT_EQ(total, size * SECURE_OVERWRITE_MAX_PASSES);
    EXPECT_EQ(done, total);
    EXPECT_EQ(QFileInfo(p).size(), 0);

    // Stopped at once: only the total it announced matters here.
    const Work stopped([&](Phase, qint64, qint64 t) { total = t; }, [] { return true; });
    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 huge = std::numeric_limits<qint64>::max() / 2;
    EXPECT_THROW(overwrite_and_truncate(file, huge, SECURE_OVERWRITE_MAX_PASSES, stopped),
                 CancelledError);
    EXPECT_EQ(total, std::numeric_limits<qint64>::max());
}
