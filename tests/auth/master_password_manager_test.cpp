/*
 * Exercises the free functions that set, verify, query and delete the master password, using an
 * in-memory store in place of the system's. Each function receives the store as an argument, so
 * all state lives there and every test starts from an empty one. Besides the normal life of an
 * entry, the tests pin down that only the exact text is accepted and that store failures are
 * passed on as exceptions.
 */
#include "auth/master_password_manager.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/memory_store.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::auth;
namespace {

// The texts are zero-terminated UTF-16, as QString::fromUtf16 expects when it is given no length.
struct VerifyCase {
    const char16_t* stored;
    const char16_t* typed;
    bool accepted;
};

// The digest comparison must behave exactly like comparing the texts themselves.
TEST(MasterPasswordManager, VerifyMatchesExactTextOnly) {
    const VerifyCase cases[] = {
        {u"correct horse", u"correct horse", true},
        {u"correct horse", u"correct horse ", false},  // trailing blank
        {u"correct horse ", u"correct horse", false},
        {u"Secret", u"secret", false},  // letter case
        {u"日本語のパスワード", u"日本語のパスワード", true},
        {u"日本語のパスワード", u"日本語のパスワート", false},
        {u"鍵🔑", u"鍵🔑", true},  // beyond the BMP
        {u"a", u"", false},
    };
    for (const auto& c : cases) {
        // A new store for each case, so no password from the previous row can be matched.
        MemoryStore store;
        set_master_password(store, QString::fromUtf16(c.stored));
        EXPECT_EQ(verify_master_password(store, QString::fromUtf16(c.typed)), c.accepted)
            << QString::fromUtf16(c.stored).toStdString() << " vs "
            << QString::fromUtf16(c.typed).toStdString();
    }
}

TEST(MasterPasswordManager, EntryLifecycle) {
    MemoryStore store;
    EXPECT_TRUE(is_master_password_empty(store));
    EXPECT_FALSE(verify_master_password(store, QStringLiteral("anything")));
    // A missing entry must not count as an empty password, or a blank login would succeed before
    // any registration.
    EXPECT_FALSE(verify_master_password(store, QString()));

    set_master_password(store, QStringLiteral("first  "));
    EXPECT_FALSE(is_master_password_empty(store));
    EXPECT_EQ(store.secret, QStringLiteral("first  "));  // stored exactly as typed

    set_master_password(store, QStringLiteral("second"));
    // Setting again replaces the entry: the old password stops working at once.
    EXPECT_FALSE(verify_master_password(store, QStringLiteral("first  ")));
    EXPECT_TRUE(verify_master_password(store, QStringLiteral("second")));

    delete_master_password_entry(store);
    EXPECT_TRUE(is_master_password_empty(store));
    EXPECT_FALSE(verify_master_password(store, QStringLiteral("second")));
}

TEST(MasterPasswordManager, StoreFailuresReachTheCaller) {
    MemoryStore store;
    store.fail = true;
    EXPECT_THROW(set_master_password(store, QStringLiteral("x")), CredentialStoreError);
    // An answer of true or false here would hide the failure; true in particular would look like a
    // first start.
    EXPECT_THROW(is_master_password_empty(store), CredentialStoreError);
    EXPECT_THROW(verify_master_password(store, QStringLiteral("x")), CredentialStoreError);
    EXPECT_THROW(delete_master_password_entry(store), CredentialStoreError);
}

}  // namespace
}  // namespace kessvane
