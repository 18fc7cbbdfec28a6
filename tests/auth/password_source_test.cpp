// The password sources: every one is found by its command-line name and says what it is.
#include "auth/password_sources.h"

#include <gtest/gtest.h>

using namespace kessvane::auth;

TEST(PasswordSources, EachIsFoundByItsNameAndNamesItsSwitch) {
    ASSERT_FALSE(password_sources().empty());
    for (const PasswordSourceKind& kind : password_sources()) {
        EXPECT_EQ(find_password_source(kind.id), &kind);
        EXPECT_FALSE(kind.texts.button.isEmpty()) << kind.id.toStdString();
        EXPECT_FALSE(kind.object_name.isEmpty()) << kind.id.toStdString();
        EXPECT_TRUE(kind.make) << kind.id.toStdString();
    }
    EXPECT_NE(find_password_source(QStringLiteral("ic")), nullptr);
    EXPECT_EQ(find_password_source(QStringLiteral("IC card")), nullptr);
}
