#include "platform/secure_bytes.h"

#include <gtest/gtest.h>

using namespace kessvane;
using namespace kessvane::platform;

// Wiping one owner's string must neither touch another owner's copy nor leave the text.
TEST(Wipe, EmptiesTheStringAndLeavesSharedCopiesAlone) {
    QString secret = QStringLiteral("パスワード").repeated(2);
    const QString copy = secret;  // shares the buffer
    wipe(secret);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_EQ(copy, QStringLiteral("パスワードパスワード"));

    QByteArray bytes = copy.toUtf8();
    const QByteArray bytes_copy = bytes;
    wipe(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(bytes_copy, copy.toUtf8());

    QString literal = QStringLiteral("not ours to overwrite");
    wipe(literal);
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(QStringLiteral("not ours to overwrite").size(), 21);
}
