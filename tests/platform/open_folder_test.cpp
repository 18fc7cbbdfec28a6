#include "platform/open_folder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

namespace {

// PATH holds one folder while the object lives, so that the opener found is the test's own.
class OnlyOnPath {
public:
    explicit OnlyOnPath(const QString& folder) : old_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~OnlyOnPath() { qputenv("PATH", old_); }
    OnlyOnPath(const OnlyOnPath&) = delete;
    OnlyOnPath& operator=(const OnlyOnPath&) = delete;

private:
    QByteArray old_;
};

}  // namespace

// The folder is the opener's one argument, spaces and all, and the call returns only after the
// opener has finished: this one writes down what it got after a pause.
TEST(OpenFolder, HandsTheFolderToXdgOpenAndWaitsUntilItIsDone) {
    KV_POSIX_ONLY("the desktop's xdg-open");
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("record"));
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    write_bytes(opener, "#!/bin/sh\n/bin/sleep 0.3\nprintf '%s\\n' \"$#\" \"$1\" > '" +
                            QFile::encodeName(record) + "'\n");
    ASSERT_TRUE(QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString folder = bin.filePath(QStringLiteral("a folder"));

    const OnlyOnPath path(bin.path());
    ASSERT_TRUE(open_folder_in_file_manager(folder));
    EXPECT_EQ(read_bytes(record), "1\n" + QFile::encodeName(folder) + '\n');
}
