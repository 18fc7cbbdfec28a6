// The security keys as a password source, against software keys that the real libfido2 talks
// to: enrolment of two keys and a recovery code, unlocking with either, the probe that spends
// nothing on a stranger's key, PIN and touch failures, and slot files that were tampered with.
#include "auth/security_keys.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <array>

#include "auth/key_reseal.h"
#include "auth/recovery_code.h"
#include "auth/recovery_code_file.h"
#include "container/container_check.h"
#include "container/container_core.h"
#include "platform/work.h"
#include "platform/crypto.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/soft_authenticator.h"
#include "support/test_env.h"

using namespace kessvane::auth;
using kessvane::MemoryStore;
using kessvane::platform::Context;
using kessvane::platform::SecureBytes;
using kessvane::test::FakePrompts;
using kessvane::test::only_its_owner_may_open;
using kessvane::testing::device_secret;
using kessvane::testing::SoftAuthenticator;
using kessvane::testing::Touch;

namespace {

const QString PIN = QStringLiteral("4321");

// A user's data folder, and the keys plugged in at the moment.
class KeyDesk {
public:
    explicit KeyDesk(QString user = QStringLiteral("alice")) : user_(std::move(user)) {
        fido_init(0);
    }

    SecurityKeys keys() const {
        SecurityKeyOptions options;
        options.devices = [this] {
            std::vector<FidoDevice> devices;
            for (SoftAuthenticator* key : plugged) {
                if (fido_dev_t* dev = kessvane::testing::open_soft_device(*key))
                    devices.emplace_back(dev);
            }
            return devices;
        };
        options.slots_path = slots_path();
        options.user = user_;
        options.wait_for_key = std::chrono::milliseconds(0);
        return SecurityKeys(options);
    }
    QString slots_path() const { return dir.filePath(QStringLiteral("security_keys.json")); }

    std::vector<SoftAuthenticator*> plugged;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
    QTemporaryDir dir;
    std::vector<QString> said;
    KeyConversation talk{ctx, [this](const QString& line) { said.push_back(line); }, {}, {}};

    // The recovery code shown at enrolment, or the n-th shown since.
    QString shown_code(std::size_t n = 0) const {
        std::size_t seen = 0;
        for (const auto& call : prompts.of_kind(QStringLiteral("info"))) {
            if (call.title != QStringLiteral("回復コード")) continue;
            if (seen++ == n) return call.text.split(u'\n')[2];
        }
        return {};
    }
    // A container of `name` in the data folder, sealed with `password`.
    QString seal(const QString& name, const QString& password) const {
        const QString source = dir.filePath(name);
        QFile f(source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
        f.close();
        kessvane::container::EncryptRequest request{source, password.toLatin1(), QString()};
        QString written;
        kessvane::platform::run_work(nullptr, [&](const kessvane::platform::Work& work) {
            written = kessvane::container::encrypt_container(request, work).path;
        });
        QFile::remove(source);
        return written;
    }
    QString error_text() const {
        const auto errors = prompts.of_kind(QStringLiteral("error"));
        return errors.empty() ? QString() : errors.back().text;
    }

private:
    QString user_;
};

// What unlock() gave, or the text of what it threw.
struct Unlocked {
    std::optional<QString> password;  // the current one
    QString error;
    std::vector<QString> earlier;
};

Unlocked try_unlock(KeyDesk& desk) {
    try {
        std::optional<SourcePassword> got = desk.keys().unlock(desk.talk);
        if (!got) return {};
        return {got->current, {}, got->earlier};
    } catch (const kessvane::platform::Error& e) {
        return {std::nullopt, e.message(), {}};
    }
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The answers a key being enrolled asks for: its PIN, or agreeing to a key without one.
void answer_enrolment(KeyDesk& desk, const SoftAuthenticator& key) {
    if (key.pin_set())
        desk.prompts.text(PIN);
    else
        desk.prompts.yes_no(true);
}

// Enrols `first` (and `second`, when given) in `desk`; the shown recovery code.
QString enroll(KeyDesk& desk, SoftAuthenticator& first, SoftAuthenticator* second) {
    desk.plugged = {&first};
    answer_enrolment(desk, first);
    desk.prompts.yes_no(second != nullptr);
    if (second) {
        // The person swaps the keys when asked for the second.
        desk.prompts.on_call = [&desk, second](const kessvane::test::PromptCall& call) {
            if (call.text.contains(QStringLiteral("2 本目"))) desk.plugged = {second};
        };
        answer_enrolment(desk, *second);
    }
    EXPECT_TRUE(desk.keys().enroll(desk.talk));
    desk.prompts.on_call = nullptr;
    const QString code = desk.shown_code();
    desk.prompts.expect_drained_and_reset();
    return code;
}

class SecurityKeysTest : public ::testing::Test {
protected:
    SecurityKeysTest() { a.set_pin(PIN.toStdString()); }
    SoftAuthenticator a{device_secret(0xA1)};
    SoftAuthenticator b{device_secret(0xB2)};
    SoftAuthenticator c{device_secret(0xC3)};
    KeyDesk desk;
};

}  // namespace

TEST_F(SecurityKeysTest, TwoEnrolledKeysEachUnlockTheSecretWhoseCodeWasShownOnce) {
    const QString code = enroll(desk, a, &b);
    ASSERT_TRUE(parse_recovery_code(code).secret.has_value()) << code.toStdString();
    EXPECT_EQ(code.size(), 65);

    // The file holds only wrapped secrets: neither the code nor the secret appear in it.
    QFile file(desk.slots_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains(code.toLatin1()));
    EXPECT_TRUE(only_its_owner_may_open(desk.slots_path()));

    const std::vector<EnrolledKey> listed = desk.keys().list();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].name, QStringLiteral("キー 1"));
    EXPECT_TRUE(listed[0].pin);
    EXPECT_EQ(listed[1].name, QStringLiteral("キー 2"));
    EXPECT_FALSE(listed[1].pin);
    EXPECT_FALSE(listed[0].last_used.isValid());

    struct Case {
        const char* what;
        std::vector<SoftAuthenticator*> plugged;
        bool asks_pin;
    };
    const Case cases[] = {
        {"the first key alone, with its PIN", {&a}, true},
        {"the second key alone, no PIN", {&b}, false},
        {"a stranger's key and the second", {&c, &b}, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        desk.plugged = t.plugged;
        if (t.asks_pin) desk.prompts.text(PIN);
        const Unlocked got = try_unlock(desk);
        EXPECT_EQ(got.password, code) << got.error.toStdString();
        EXPECT_EQ(desk.prompts.of_kind(QStringLiteral("ask_text")).size(), t.asks_pin ? 1U : 0U);
        desk.prompts.expect_drained_and_reset();
    }
    EXPECT_TRUE(desk.keys().list()[0].last_used.isValid());
    EXPECT_NE(std::find(desk.said.begin(), desk.said.end(), touch_key_text()), desk.said.end());

    desk.plugged = {};
    EXPECT_EQ(try_unlock(desk).error,
              QStringLiteral("セキュリティキーが見つかりません。登録済みのセキュリティキーを"
                             "差してください。"));
}

TEST_F(SecurityKeysTest, AKeyOfAnotherUserFindsNothingAndSpendsNoPinTry) {
    enroll(desk, a, nullptr);
    KeyDesk bob(QStringLiteral("bob"));
    c.set_pin(PIN.toStdString());
    const QString bob_code = enroll(bob, c, nullptr);

    // Alice's key on Bob's desk, and Bob's key on Alice's: the probe finds no credential, no
    // PIN is asked or tried and no key blinks.
    for (auto [who, stranger] : {std::pair{&bob, &a}, std::pair{&desk, &c}}) {
        const int touches = stranger->touch_count();
        const int attempts = stranger->pin_token_attempts();
        who->plugged = {stranger};
        EXPECT_EQ(try_unlock(*who).password, std::nullopt);
        EXPECT_TRUE(who->prompts.of_kind(QStringLiteral("ask_text")).empty());
        EXPECT_EQ(stranger->touch_count(), touches);
        EXPECT_EQ(stranger->pin_token_attempts(), attempts);
        EXPECT_EQ(stranger->pin_retries(), 8);
    }

    // Alice's slot file copied into Bob's folder is refused as hers, and made to look like his
    // it no longer opens with her key.
    QFile::remove(bob.slots_path());
    ASSERT_TRUE(QFile::copy(desk.slots_path(), bob.slots_path()));
    bob.plugged = {&a};
    EXPECT_TRUE(try_unlock(bob).error.contains(QStringLiteral("別のユーザー（alice）の登録です")));
    QFile f(bob.slots_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    text.replace("\"alice\"", "\"bob\"");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    bob.prompts.text(PIN);
    const Unlocked got = try_unlock(bob);
    EXPECT_EQ(got.password, std::nullopt);
    EXPECT_TRUE(got.error.contains(QStringLiteral("登録が一致しません")))
        << got.error.toStdString();
    EXPECT_NE(bob_code, QString());
}

TEST_F(SecurityKeysTest, AnEditedSlotFileIsRefused) {
    enroll(desk, a, &b);
    QFile f(desk.slots_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject original = QJsonDocument::fromJson(f.readAll()).object();
    f.close();

    using Edit = std::function<void(QJsonObject&)>;
    const auto on_slot = [](int i, const char* field, QJsonValue value) {
        return [=](QJsonObject& root) {
            QJsonArray keys = root[QStringLiteral("keys")].toArray();
            QJsonObject slot = keys[i].toObject();
            slot[QLatin1String(field)] = value;
            keys[i] = slot;
            root[QStringLiteral("keys")] = keys;
        };
    };
    const QString other_salt = QString::fromLatin1(QByteArray(32, 'x').toBase64());
    struct Case {
        const char* what;
        Edit edit;
        const char* error;  // a part of the refusal
    };
    const Case cases[] = {
        {"renamed key", on_slot(1, "name", QStringLiteral("キー 9")), "登録が一致しません"},
        {"salt changed", on_slot(1, "salt", other_salt), "登録が一致しません"},
        {"enrolled date changed",
         on_slot(1, "enrolled", QStringLiteral("2020-01-01T00:00:00.000Z")), "登録が一致しません"},
        {"wrapped secret of the other slot",
         [](QJsonObject& root) {
             QJsonArray keys = root[QStringLiteral("keys")].toArray();
             QJsonObject one = keys[1].toObject();
             one[QStringLiteral("wrapped")] = keys[0].toObject()[QStringLiteral("wrapped")];
             one[QStringLiteral("nonce")] = keys[0].toObject()[QStringLiteral("nonce")];
             keys[1] = one;
             root[QStringLiteral("keys")] = keys;
         },
         "登録が一致しません"},
        {"another secret's set",
         [](QJsonObject& root) {
             root[QStringLiteral("set")] = QString::fromLatin1(QByteArray(16, 's').toBase64());
         },
         "登録が一致しません"},
        {"version 3", [](QJsonObject& root) { root[QStringLiteral("version")] = 3; },
         "読めない形式"},
        {"salt missing", on_slot(1, "salt", QJsonValue()), "値が正しくありません"},
        {"credential of a stranger", on_slot(1, "credential_id", other_salt), "見つかりません"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        QJsonObject root = original;
        t.edit(root);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
        f.close();
        desk.plugged = {&b};
        const Unlocked got = try_unlock(desk);
        EXPECT_EQ(got.password, std::nullopt);
        EXPECT_TRUE(got.error.contains(QString::fromUtf8(t.error))) << got.error.toStdString();
        desk.prompts.expect_drained_and_reset();
    }
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ not json");
    f.close();
    EXPECT_TRUE(try_unlock(desk).error.contains(QStringLiteral("ファイルが壊れています")));
}

TEST_F(SecurityKeysTest, PinAndTouchFailuresSayWhatHappened) {
    const QString code = enroll(desk, a, &b);
    desk.plugged = {&a};

    // Wrong PINs count down; three in a row need a replug; the tries left show when few.
    struct Step {
        const char* pin;
        const char* error;
        bool replug_after;
    };
    const Step steps[] = {
        {"0000", "PIN が違います（残り 7 回）。", false},
        {"1111", "PIN が違います（残り 6 回）。", false},
        {"2222", "PIN を続けて 3 回間違えました", true},
        {"3333", "PIN が違います（残り 4 回）。", false},
        {"4444", "PIN が違います（残り 3 回）。", false},
        {"5555", "PIN を続けて 3 回間違えました", true},
        {"6666", "PIN が違います（残り 1 回）。", false},
        {"7777", "ロックされています", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pin);
        desk.prompts.text(QString::fromLatin1(s.pin));
        const Unlocked got = try_unlock(desk);
        EXPECT_EQ(got.password, std::nullopt);
        EXPECT_TRUE(got.error.contains(QString::fromUtf8(s.error))) << got.error.toStdString();
        if (s.replug_after) a.power_cycle();
        desk.prompts.expect_drained_and_reset();
    }
    EXPECT_EQ(a.pin_retries(), 0);
    // Locked: refused before any PIN is asked; the second key still opens.
    EXPECT_TRUE(try_unlock(desk).error.contains(QStringLiteral("ロックされています")));
    EXPECT_TRUE(desk.prompts.of_kind(QStringLiteral("ask_text")).empty());

    desk.plugged = {&b};
    for (const auto& [touch, error] :
         {std::pair{Touch::Denied, "拒否されました"}, std::pair{Touch::Timeout, "時間切れ"}}) {
        b.set_touch(touch);
        const Unlocked got = try_unlock(desk);
        EXPECT_EQ(got.password, std::nullopt);
        EXPECT_TRUE(got.error.contains(QString::fromUtf8(error))) << got.error.toStdString();
    }
    b.set_touch(Touch::Given);
    EXPECT_EQ(try_unlock(desk).password, code);

    // A cancelled PIN prompt is no failure and spends nothing.
    SoftAuthenticator fresh(device_secret(0xD4));
    fresh.set_pin(PIN.toStdString());
    KeyDesk other(QStringLiteral("carol"));
    enroll(other, fresh, nullptr);
    other.plugged = {&fresh};
    other.prompts.text(std::nullopt);
    EXPECT_EQ(try_unlock(other).password, std::nullopt);
    EXPECT_EQ(fresh.pin_retries(), 8);
}

// A removed key is revoked for what comes after: with an older copy of the slot file it still
// yields the secret of the containers made before (said honestly), never the new one; the keys
// that stay open both; re-sealing moves the old containers to the new secret.
TEST_F(SecurityKeysTest, ARemovedKeyOpensNothingMadeAfterItsRemovalAndResealingClosesTheRest) {
    const QString old_code = enroll(desk, a, &b);
    // A slot file as the version before wrote it (its last use inside) still loads, and is
    // written in the current form at the removal.
    {
        QFile f(desk.slots_path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        root[QStringLiteral("version")] = 1;
        QJsonArray entries = root[QStringLiteral("keys")].toArray();
        for (auto&& v : entries) {
            QJsonObject o = v.toObject();
            o[QStringLiteral("last_used")] = QString();
            v = o;
        }
        root[QStringLiteral("keys")] = entries;
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
    }
    const QString before = desk.seal(QStringLiteral("before.txt"), old_code);
    QFile old_file(desk.slots_path());
    ASSERT_TRUE(old_file.open(QIODevice::ReadOnly));
    const QByteArray old_copy = old_file.readAll();
    old_file.close();

    // A is lost: removed with B, the key that stays; a new code is shown once.
    desk.plugged = {&b};
    ASSERT_TRUE(desk.keys().remove(desk.keys().list()[0].credential_id, desk.talk));
    const QString new_code = desk.shown_code();
    ASSERT_FALSE(new_code.isEmpty());
    EXPECT_NE(new_code, old_code);
    EXPECT_TRUE(desk.keys().has_earlier_secrets());
    EXPECT_TRUE(QString::fromUtf8(read_all(desk.slots_path())).contains(QStringLiteral("\"version\": 2")));

    const Unlocked with_b = try_unlock(desk);
    ASSERT_EQ(with_b.password, new_code) << with_b.error.toStdString();
    ASSERT_EQ(with_b.earlier, std::vector<QString>{old_code});
    const QString after = desk.seal(QStringLiteral("after.txt"), new_code);

    // Whoever holds A and the old copy of the slot file.
    KeyDesk finder;
    QFile copy(finder.slots_path());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(old_copy);
    copy.close();
    finder.plugged = {&a};
    finder.prompts.text(PIN);
    const Unlocked found = try_unlock(finder);
    ASSERT_EQ(found.password, old_code) << found.error.toStdString();
    // A with the current file finds no slot of its own.
    desk.plugged = {&a};
    EXPECT_EQ(try_unlock(desk).password, std::nullopt);

    struct Case {
        const char* what;
        QString container;
        QString password;
        bool opens;
    };
    const auto opens_now = [](const QString& container, const QString& password) {
        bool healthy = false;
        kessvane::platform::run_work(nullptr, [&](const kessvane::platform::Work& work) {
            healthy = kessvane::container::check_container_with_password(
                          container, password.toLatin1(), work)
                          .healthy();
        });
        return healthy;
    };
    const Case before_reseal[] = {
        {"after, the removed key's secret", after, old_code, false},
        {"after, the new secret", after, new_code, true},
        {"before, the removed key's secret (said in the question)", before, old_code, true},
        {"before, the earlier secret B reaches", before, with_b.earlier[0], true},
    };
    for (const Case& t : before_reseal) EXPECT_EQ(opens_now(t.container, t.password), t.opens) << t.what;

    // Re-sealed with B: the old container moves to the new secret, the new one is left alone.
    desk.plugged = {&b};
    SecurityKeys keys = desk.keys();
    const auto done = reseal_with_keys(keys, desk.talk, {desk.dir.path()});
    ASSERT_TRUE(done.has_value());
    std::map<QString, kessvane::container::ResealOutcome> outcomes;
    for (const auto& f : *done) outcomes[QFileInfo(f.path).fileName()] = f.outcome;
    EXPECT_EQ(outcomes[QStringLiteral("before.txt.vqel")],
              kessvane::container::ResealOutcome::Resealed);
    EXPECT_EQ(outcomes[QStringLiteral("after.txt.vqel")],
              kessvane::container::ResealOutcome::AlreadyCurrent);
    EXPECT_FALSE(opens_now(before, old_code)) << "the removed key still opens it";
    EXPECT_TRUE(opens_now(before, new_code));
    // Nothing of the work is left beside it.
    EXPECT_EQ(QDir(desk.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral("reseal")).size(), 0);
}

TEST_F(SecurityKeysTest, AddingAndRecoveringAfterARemovalUseTheNewSecret) {
    enroll(desk, a, &b);
    desk.plugged = {&b};
    ASSERT_TRUE(desk.keys().remove(desk.keys().list()[0].credential_id, desk.talk));
    const QString code = desk.shown_code();
    desk.prompts.expect_drained_and_reset();

    // One more key, allowed by the enrolled one: the new key is the one that holds nothing yet.
    desk.plugged = {&b, &c};
    desk.prompts.yes_no(true);  // c has no PIN
    ASSERT_TRUE(desk.keys().add(desk.talk, std::nullopt));
    desk.plugged = {&c};
    EXPECT_EQ(try_unlock(desk).password, code);

    // Every key lost, on another computer: the code, typed loosely, starts the slots anew.
    KeyDesk elsewhere;
    SoftAuthenticator spare(device_secret(0xE5));
    elsewhere.plugged = {&spare};
    elsewhere.prompts.yes_no(true);
    QString typed = code.toLower();
    typed.remove(u'-');
    ASSERT_TRUE(elsewhere.keys().add(elsewhere.talk, typed));
    EXPECT_EQ(try_unlock(elsewhere).password, code);

    // A code with a typo, or of another secret, adds nothing.
    QString typo = code;
    typo[3] = typo[3] == u'Z' ? u'Y' : u'Z';
    KeyDesk second_user(QStringLiteral("dave"));
    SoftAuthenticator d(device_secret(0xD4));
    const QString other_code = enroll(second_user, d, nullptr);
    for (const auto& [given, error] :
         {std::pair{typo, "書き写し間違い"},
          std::pair{other_code, "登録済みのセキュリティキーのものではありません"},
          std::pair{QStringLiteral("ABCDE"), "長さが違います"}}) {
        desk.plugged = {&spare};
        try {
            desk.keys().add(desk.talk, given);
            ADD_FAILURE() << "added with " << given.toStdString();
        } catch (const kessvane::platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(error))) << e.what();
        }
    }
    EXPECT_EQ(desk.keys().list().size(), 2U);

    // The last key is only forgotten; the latest code brings the keys back with the earlier
    // secrets still reachable.
    desk.prompts.expect_drained_and_reset();
    desk.plugged = {&b};
    ASSERT_TRUE(desk.keys().remove(desk.keys().list()[1].credential_id, desk.talk));
    const QString latest = desk.shown_code();
    ASSERT_TRUE(desk.keys().remove(desk.keys().list()[0].credential_id, desk.talk));
    EXPECT_TRUE(desk.keys().list().empty());
    desk.plugged = {&spare};
    desk.prompts.yes_no(true);
    ASSERT_TRUE(desk.keys().add(desk.talk, latest));
    const Unlocked back = try_unlock(desk);
    EXPECT_EQ(back.password, latest);
    EXPECT_EQ(back.earlier.size(), 2U);
}

// A key without a PIN is enrolled only when the person agrees, after being told what its finder
// could do; declining enrols nothing.
TEST_F(SecurityKeysTest, AKeyWithoutAPinWarnsAndCanBeDeclined) {
    desk.plugged = {&b};
    desk.prompts.yes_no(false);
    EXPECT_FALSE(desk.keys().enroll(desk.talk));
    const auto asked = desk.prompts.of_kind(QStringLiteral("ask_yes_no"));
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].text, key_without_pin_question());
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("拾った人")));
    EXPECT_EQ(asked[0].default_answer, kessvane::platform::DefaultAnswer::No);
    EXPECT_TRUE(desk.keys().list().empty());
    EXPECT_EQ(b.touch_count(), 0);
    desk.prompts.expect_drained_and_reset();
    // A key with a PIN asks no such question.
    desk.plugged = {&a};
    desk.prompts.text(PIN).yes_no(false);
    EXPECT_TRUE(desk.keys().enroll(desk.talk));
    EXPECT_EQ(desk.prompts.of_kind(QStringLiteral("ask_yes_no")).size(), 1U);
}

TEST_F(SecurityKeysTest, ASecondKeyThatNeverComesLeavesTheFirstEnrolled) {
    desk.plugged = {&b};
    desk.prompts.yes_no(true).yes_no(true);
    desk.prompts.on_call = [this](const kessvane::test::PromptCall& call) {
        if (call.text.contains(QStringLiteral("2 本目"))) desk.plugged = {};
    };
    ASSERT_TRUE(desk.keys().enroll(desk.talk));
    desk.prompts.on_call = nullptr;
    ASSERT_EQ(desk.keys().list().size(), 1U);
    const auto warnings = desk.prompts.of_kind(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_TRUE(warnings[0].text.startsWith(QStringLiteral("2 本目は登録できませんでした")));
    const QString code = desk.shown_code();
    desk.plugged = {&b};
    EXPECT_EQ(try_unlock(desk).password, code);
}

TEST(RecoveryCode, RoundTripsAndCatchesTypos) {
    for (int round = 0; round < 50; ++round) {
        const QByteArray random = kessvane::platform::random_bytes(RECOVERY_SECRET_SIZE);
        const SecureBytes secret = SecureBytes::from(random);
        const QString code = recovery_code(secret);
        ASSERT_EQ(code.size(), 65);
        ASSERT_EQ(code.count(u'-'), 10);
        const ParsedRecoveryCode parsed = parse_recovery_code(code);
        ASSERT_TRUE(parsed.secret.has_value());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(parsed.secret->data()), 32), random);
        // Every single-character change is caught (the check covers each position).
        for (int pos : {0, 7, 30, 57, 64}) {
            if (code[pos] == u'-') continue;
            QString changed = code;
            changed[pos] = code[pos] == u'7' ? u'8' : u'7';
            EXPECT_FALSE(parse_recovery_code(changed).secret.has_value()) << pos;
        }
    }
    const QString code = recovery_code(SecureBytes::from(QByteArray(32, '\0')));
    EXPECT_EQ(code, QStringLiteral("00000-00000-00000-00000-00000-00000-00000-00000-00000-00000-") +
                        code.right(5));
    QString loose = code;
    loose.replace(u'0', u'o');
    EXPECT_TRUE(parse_recovery_code(loose).secret.has_value());
    EXPECT_EQ(parse_recovery_code(code + u'0').problem, RecoveryCodeProblem::Length);
    QString bad = code;
    bad[0] = u'U';
    EXPECT_EQ(parse_recovery_code(bad).problem, RecoveryCodeProblem::Character);
}

// Another program removes a key while an unlock waits for its PIN: the unlock only records its
// last use, apart from the slots, and the removal stays.
TEST_F(SecurityKeysTest, ARemovalDuringAPendingUnlockStaysRemoved) {
    const QString code = enroll(desk, a, &b);
    desk.plugged = {&a};
    desk.prompts.text(PIN);
    // The other program's removal: the slot file without B, written while A waits.
    desk.prompts.on_call = [&](const kessvane::test::PromptCall& call) {
        if (call.kind != QStringLiteral("ask_text")) return;
        QJsonObject root = QJsonDocument::fromJson(read_all(desk.slots_path())).object();
        QJsonArray entries = root[QStringLiteral("keys")].toArray();
        entries.removeAt(1);
        root[QStringLiteral("keys")] = entries;
        QFile f(desk.slots_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
    };
    EXPECT_EQ(try_unlock(desk).password, code);
    desk.prompts.on_call = nullptr;
    const std::vector<EnrolledKey> left = desk.keys().list();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].name, QStringLiteral("キー 1"));
    EXPECT_TRUE(left[0].last_used.isValid());
}

// The code asked for in a file goes there alone: a new owner-only file, never one already there,
// and nowhere else in the data folder or in any box.
TEST_F(SecurityKeysTest, TheCodeGoesOnlyToTheNewFileAskedFor) {
    const QString out = desk.dir.filePath(QStringLiteral("code.txt"));
    QString shown;
    desk.talk.show_code = [&](const QString& code) {
        shown = code;
        write_recovery_code_file(out, code);
        return true;
    };
    desk.plugged = {&a};
    desk.prompts.text(PIN).yes_no(false);
    ASSERT_TRUE(desk.keys().enroll(desk.talk));
    ASSERT_EQ(shown.size(), 65);
    EXPECT_EQ(read_all(out), shown.toLatin1() + '\n');
    EXPECT_TRUE(only_its_owner_may_open(out));
    for (const QString& name : QDir(desk.dir.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (name == QStringLiteral("code.txt")) continue;
        EXPECT_FALSE(read_all(desk.dir.filePath(name)).contains(shown.toLatin1()))
            << name.toStdString();
    }
    for (const auto& call : desk.prompts.calls) EXPECT_FALSE(call.text.contains(shown));

    // A file already at the name (or a link someone placed) is never written: the removal that
    // would have shown a new code changes nothing.
    ASSERT_TRUE(QFile::link(desk.dir.filePath(QStringLiteral("elsewhere")),
                            desk.dir.filePath(QStringLiteral("link.txt"))));
    for (const QString& taken : {out, desk.dir.filePath(QStringLiteral("link.txt"))}) {
        SCOPED_TRACE(taken.toStdString());
        desk.talk.show_code = [&](const QString& code) {
            write_recovery_code_file(taken, code);
            return true;
        };
        desk.plugged = {&a, &c};
        desk.prompts.text(PIN).yes_no(true);
        ASSERT_TRUE(desk.keys().add(desk.talk, std::nullopt));
        const QByteArray before = read_all(desk.slots_path());
        desk.plugged = {&a};
        desk.prompts.text(PIN);
        EXPECT_THROW(desk.keys().remove(desk.keys().list()[1].credential_id, desk.talk),
                     kessvane::platform::FileError);
        EXPECT_EQ(read_all(desk.slots_path()), before);
        EXPECT_FALSE(QFile::exists(desk.dir.filePath(QStringLiteral("elsewhere"))));
        desk.plugged = {&a};
        desk.prompts.text(PIN);
        desk.talk.show_code = {};
        ASSERT_TRUE(desk.keys().remove(desk.keys().list()[1].credential_id, desk.talk));
        desk.prompts.expect_drained_and_reset();
    }
}
