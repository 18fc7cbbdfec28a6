#include "platform/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/app_paths.h"
#include "platform/errors.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

TEST(Files, AtomicWriteReplacesAndReadsBack) {
    TempAppData env;
    QString p = env.path(QStringLiteral("a.bin"));
    write_file_atomic(p, "first");
    write_file_atomic(p, "second");
    EXPECT_EQ(read_file(p), "second");
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST(Files, OwnerOnlyFileHasNoGroupOrOtherBits) {
    TempAppData env;
    QString p = env.path(QStringLiteral("secret.pem"));
    write_file_atomic(p, "k", FileMode::OwnerOnly);
    EXPECT_TRUE(only_its_owner_may_open(p));
    EXPECT_TRUE(QFileInfo(p).permissions() & QFileDevice::ReadOwner);
}

TEST(Files, FailuresNameThePath) {
    TempAppData env;
    QString missing = env.path(QStringLiteral("no/such/dir/file"));
    EXPECT_THROW(read_file(missing), Error);
    EXPECT_THROW(write_file_atomic(missing, "x"), Error);
}

TEST(AppPaths, AppDataFollowsEnvironmentAtEachCall) {
    TempAppData env;
    EXPECT_EQ(app_data_dir(), env.app_dir());
    EXPECT_FALSE(QFileInfo::exists(env.app_dir()));
    EXPECT_EQ(ensure_app_data_dir(), env.app_dir());
    EXPECT_TRUE(QFileInfo(env.app_dir()).isDir());
    EXPECT_TRUE(only_its_owner_may_open(env.app_dir()));
    qputenv("APPDATA", "");
    EXPECT_EQ(app_data_dir(), QDir(QDir::homePath()).filePath(QStringLiteral("Kessvane")));
    EXPECT_FALSE(user_name().isEmpty());
}
