/*
 * Runs the listener against a scripted reader and compares its log lines, prompts and passwords
 * with exact expected values. The listener uses the reader on its own thread, while prompts and
 * passwords reach the test through the Qt event loop, so the tests pump that loop with spin_until.
 * Where a script runs into a blocking cycle, the test gets a fixed point at which the record has
 * stopped growing. The text rules and the one-shot reading need no listener object, and the last
 * group calls ask_pin directly.
 */
#include "auth/felica_listener.h"

#include <gtest/gtest.h>

#include "auth/felica_fake_reader.h"
#include "platform/credential_store.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::auth;
namespace {

using namespace Qt::StringLiterals;
using test::FakeCardReader;
using test::FakeCycle;
using test::LineLog;
using test::spin_until;

const QByteArray IDM = QByteArray::fromHex("0123456789ABCDEF");
const QString IDM_TEXT = u"0123456789ABCDEF"_s;
const QString IDM_LINE = u"[IC] IDm(FeliCa): ************CDEF"_s;
const QString STARTED = u"[IC] FeliCa Listener started."_s;
const QString STOPPED = u"[IC] FeliCa Listener stopped."_s;
const QString NO_READER = u"[IC] Error: no smart-card reader found"_s;

// Digests from `printf '%s' '0123456789ABCDEF|1234' | openssl dgst -sha256` and the same
// with the PIN typed in full-width digits.
const QString PASSWORD_ASCII_1234 =
    u"4108d33326bc760237dfc723d252291b1c2d0c8b99d4e6861bb363ec68e7e5c6"_s;
const QString PASSWORD_FULLWIDTH_1234 =
    u"61036aba8de5fd5a6300a1892bb1e3e99e517737aa5d73fb6bc2d09088902772"_s;

// The sample's 16 digits become 12 stars and "CDEF"; a text of only four digits has nothing to
// hide and comes back whole.
TEST(FelicaText, IdmTextIsUpperHexAndLogFormHidesAllButLastFourDigits) {
    EXPECT_EQ(idm_text(IDM), IDM_TEXT);
    EXPECT_EQ(masked_idm(IDM_TEXT), u"************CDEF"_s);
    EXPECT_EQ(masked_idm(u"ABCD"_s), u"ABCD"_s);
}

// The cases demand a count of characters, not of UTF-16 units, and a wide notion of digit. A check
// for size() == 4 would refuse the bold digits, whose size is 8, and QChar::isDigit would refuse
// the superscripts, which are outside the decimal digit category.
TEST(FelicaText, PinRuleAcceptsExactlyFourUnicodeDigits) {
    const struct {
        QString pin;
        bool valid;
    } cases[] = {
        {u"1234"_s, true},  {u"0000"_s, true},      {u"１２３４"_s, true},  // full-width
        {u"١٢٣٤"_s, true},                                                  // Arabic-Indic
        {u"²³¹⁴"_s, true},                                                  // numeric type Digit
        {u"𝟏𝟐𝟑𝟒"_s, true},  // outside the BMP: four characters, eight code units
        {u"123"_s, false},  {u"12345"_s, false},    {u"12a4"_s, false},
        {u"12 4"_s, false}, {u"一二三四"_s, false},  // numeric type Numeric, not a digit
        {u"½123"_s, false}, {u""_s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_pin(c.pin), c.valid) << c.pin.toStdString();
}

// The same four digits in two widths must give two digests, so turning full-width digits into
// ASCII before hashing would break this test.
TEST(FelicaText, DerivedPasswordUsesThePinAsTyped) {
    EXPECT_EQ(derive_ic_password(IDM_TEXT, u"1234"_s), PASSWORD_ASCII_1234);
    EXPECT_EQ(derive_ic_password(IDM_TEXT, u"１２３４"_s), PASSWORD_FULLWIDTH_1234);
}

// A listener on a scripted reader whose lines and passwords the test collects.
class ListenerFixture : public ::testing::Test {
protected:
    void make(std::deque<FakeCycle> script, FakeCycle otherwise = {}) {
        reader = std::make_shared<FakeCardReader>(std::move(script), otherwise);
        // The weak pointer does not keep the reader alive, so its expiry tells thread_ended that
        // the listener's side has let go.
        reader_alive = reader;
        FelicaListenerOptions options;
        options.pause = std::chrono::milliseconds(1);
        // The lambda copies the shared pointer, so the log lives as long as anything can still
        // write to it. The password callback below holds the bare fixture instead, so the listener
        // must go before the fixture does.
        options.log = [log = log](const QString& line) { log->add(line); };
        listener = std::make_unique<FelicaListener>(
            ctx, [this](const QString& pw) { passwords.append(pw); }, reader, options);
    }

    // The thread has ended once nothing but the test holds the reader.
    bool thread_ended() {
        // Both of the test's own holds go first, or the weak pointer could not expire. Afterwards
        // listener and reader are null, so a test has to look at reader->calls() before it calls
        // this.
        listener.reset();
        reader.reset();
        return spin_until([&] { return reader_alive.expired(); });
    }

    void TearDown() override {
        listener.reset();
        prompts.expect_drained_and_reset();
    }

    test::FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    std::shared_ptr<LineLog> log = std::make_shared<LineLog>();
    std::shared_ptr<FakeCardReader> reader;
    std::weak_ptr<FakeCardReader> reader_alive;
    std::unique_ptr<FelicaListener> listener;
    QStringList passwords;
};

TEST_F(ListenerFixture, WithoutReaderEveryCycleWritesOneErrorLineUntilStopped) {
    make({}, {FakeCycle::OpenFails});
    listener->start_loop();
    ASSERT_TRUE(spin_until([&] { return log->count(NO_READER) >= 3; }));
    listener->stop_loop();
    // An error line logged by the thread after stop_loop would come last and fail here.
    EXPECT_EQ(log->lines().last(), STOPPED);
    EXPECT_FALSE(listener->running());
    EXPECT_FALSE(reader->calls().contains(u"close"_s));  // a reader that failed to open
    ASSERT_TRUE(thread_ended());

    const QStringList lines = log->lines();
    EXPECT_EQ(lines.first(), STARTED);
    EXPECT_EQ(lines.count(STARTED), 1);
    for (const QString& line : lines)
        EXPECT_TRUE(line == STARTED || line == STOPPED || line == NO_READER) << line.toStdString();
    EXPECT_TRUE(prompts.calls.empty());
}

TEST_F(ListenerFixture, CycleOpensWaitsClosesAndClosesAfterAFailedWait) {
    make({{FakeCycle::NoCard}, {FakeCycle::WaitFails}, {FakeCycle::OpenFails}},
         {FakeCycle::Blocks});
    listener->start_loop();
    // The script is used up, so the fourth cycle blocks. The fake records "wait" before it reports
    // waiting, so the call list is complete here and stays still; this cycle's "close" is yet to
    // come.
    ASSERT_TRUE(spin_until([&] { return reader->waiting(); }));
    EXPECT_EQ(reader->calls(), (QStringList{u"open"_s, u"wait"_s, u"close"_s,  // no card
                                            u"open"_s, u"wait"_s, u"close"_s,  // failed wait
                                            u"open"_s,                         // failed open
                                            u"open"_s, u"wait"_s}));
    // A card of another kind and a failed open write nothing of their own.
    EXPECT_EQ(log->lines(),
              (QStringList{STARTED, u"[IC] Error: transmission failed"_s, NO_READER}));
    listener->stop_loop();
    ASSERT_TRUE(thread_ended());
    EXPECT_TRUE(prompts.calls.empty());
}

TEST_F(ListenerFixture, FelicaCardLogsMaskedIdmAndPinGivesDerivedPassword) {
    make({{FakeCycle::Card, IDM}}, {FakeCycle::Blocks});
    prompts.text(u"1234"_s);
    listener->start_loop();
    ASSERT_TRUE(spin_until([&] { return !passwords.isEmpty(); }));
    EXPECT_EQ(passwords, QStringList{PASSWORD_ASCII_1234});

    const auto asked = prompts.of_kind(u"ask_text"_s);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, u"PIN入力"_s);
    EXPECT_EQ(asked[0].text, u"PIN（4桁数字）を入力してください:"_s);
    EXPECT_EQ(asked[0].mask, u'●');
    EXPECT_EQ(prompts.calls.size(), 1u);  // no box on success; the window shows its own

    listener->stop_loop();
    const QStringList lines = log->lines();
    EXPECT_EQ(lines, (QStringList{STARTED, IDM_LINE, u"[IC] 認証成功"_s, STOPPED}));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(IDM_TEXT.left(12)));
        EXPECT_FALSE(line.contains(PASSWORD_ASCII_1234.left(8)));
        // The sample IDm has "1234" among its hidden digits, so a line with the whole IDm would
        // fail this check too.
        EXPECT_FALSE(line.contains(u"1234"_s));
    }
}

TEST_F(ListenerFixture, CardLeftOnTheReaderPostsAPromptAtEveryReading) {
    // Two identical readings in a row must each lead to a prompt and a password, so a filter for
    // repeated cards would break this test.
    make({{FakeCycle::Card, IDM}, {FakeCycle::Card, IDM}}, {FakeCycle::Blocks});
    prompts.text(u"1234"_s).text(u"1234"_s);
    listener->start_loop();
    ASSERT_TRUE(spin_until([&] { return passwords.size() == 2; }));
    EXPECT_EQ(passwords, (QStringList{PASSWORD_ASCII_1234, PASSWORD_ASCII_1234}));
    EXPECT_EQ(log->count(IDM_LINE), 2);
}

TEST_F(ListenerFixture, StopWhileWaitingWritesStopLineAtOnceAndEndsAfterThatCycle) {
    make({}, {FakeCycle::Blocks});
    listener->start_loop();
    ASSERT_TRUE(spin_until([&] { return reader->waiting(); }));
    listener->stop_loop();
    // Read with no wait in between, so the stop line must be out by the time stop_loop returns.
    // The same look after the thread's end shows that the thread adds no second one.
    EXPECT_EQ(log->lines(), (QStringList{STARTED, STOPPED}));
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(reader_alive.expired(), true);
    EXPECT_EQ(log->lines(), (QStringList{STARTED, STOPPED}));
}

TEST_F(ListenerFixture, StartsAtMostOnce) {
    make({}, {FakeCycle::Blocks});
    listener->start_loop();
    // This call meets a running listener and the later one a stopped listener; neither may add a
    // second start line.
    listener->start_loop();
    ASSERT_TRUE(spin_until([&] { return reader->waiting(); }));
    listener->stop_loop();
    listener->start_loop();  // an ended listener is not restarted
    EXPECT_FALSE(listener->running());
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(log->count(STARTED), 1);
    EXPECT_EQ(reader_alive.expired(), true);
}

TEST_F(ListenerFixture, DestroyingTheListenerWhileItsThreadWaitsDropsWhatItPosts) {
    make({}, {FakeCycle::Blocks});
    listener->start_loop();
    ASSERT_TRUE(spin_until([&] { return reader->waiting(); }));
    std::shared_ptr<FakeCardReader> still_waiting = reader;
    listener.reset();
    still_waiting->present(IDM);  // read after the listener is gone
    // Left in place, this local copy would keep the reader alive and thread_ended would run into
    // its time limit.
    still_waiting.reset();
    ASSERT_TRUE(thread_ended());
    // Gives anything the thread posted its chance to run; without this the two checks below could
    // pass while a call was still queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_TRUE(passwords.isEmpty());
}

// The command line's one-shot reading: a failed cycle, a card of another kind and a refused PIN
// only begin the wait again; the first accepted PIN gives the password, asked on this thread.
TEST_F(ListenerFixture, OneShotReadingWaitsThroughFailuresForOneAcceptedPin) {
    FakeCardReader card_reader({{FakeCycle::WaitFails},
                                {FakeCycle::NoCard},
                                {FakeCycle::Card, IDM},
                                {FakeCycle::Card, IDM}});
    FelicaListenerOptions options;
    options.pause = std::chrono::milliseconds(1);
    options.log = [log = log](const QString& line) { log->add(line); };
    // The first card meets the refused "12a4" and gives the one warning, the second meets "1234":
    // hence two IDm lines but a single success line.
    prompts.text(u"12a4"_s).text(u"1234"_s);
    EXPECT_EQ(read_card_password(ctx, card_reader, std::stop_token(), options),
              PASSWORD_ASCII_1234);
    EXPECT_EQ(prompts.of_kind(u"warning"_s).size(), 1u);
    EXPECT_EQ(log->count(IDM_LINE), 2);
    EXPECT_EQ(log->count(u"[IC] 認証成功"_s), 1);
    prompts.expect_drained_and_reset();

    std::stop_source stopped;
    stopped.request_stop();
    // The script is used up and the fake now reports no card in every further cycle, so it is the
    // stop requested beforehand that ends this reading.
    EXPECT_EQ(read_card_password(ctx, card_reader, stopped.get_token(), options), std::nullopt);
    EXPECT_TRUE(prompts.calls.empty());
}

// ask_pin is called directly: the PIN dialog, its boxes and the queued hand-over.
class AskPinTest : public ListenerFixture {};

TEST_F(AskPinTest, WrongFormsWarnAndCancelOrEmptyStaysSilent) {
    make({});
    const struct {
        std::optional<QString> answer;
        bool warns;
    } cases[] = {
        {std::nullopt, false}, {u""_s, false},    {u"123"_s, true},
        {u"12345"_s, true},    {u"12a4"_s, true}, {u"１２３"_s, true},
    };
    for (const auto& c : cases) {
        prompts.text(c.answer);
        listener->ask_pin(IDM_TEXT);
        QCoreApplication::processEvents();
        const auto warnings = prompts.of_kind(u"warning"_s);
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u)
            << c.answer.value_or(u"<cancel>"_s).toStdString();
        if (c.warns) {
            EXPECT_EQ(warnings[0].title, u"PINエラー"_s);
            EXPECT_EQ(warnings[0].text, u"4桁の数字を入力してください。"_s);
        }
        // One call is the PIN prompt itself and the second its warning; the reset after each case
        // keeps the counts from adding up.
        EXPECT_EQ(prompts.calls.size(), c.warns ? 2u : 1u);
        prompts.expect_drained_and_reset();
    }
    EXPECT_TRUE(passwords.isEmpty());
    EXPECT_TRUE(log->lines().isEmpty());
}

TEST_F(AskPinTest, PasswordArrivesAfterAskPinReturnsAndFullWidthPinGivesAnotherOne) {
    make({});
    prompts.text(u"１２３４"_s).text(u"1234"_s);
    listener->ask_pin(IDM_TEXT);
    EXPECT_TRUE(passwords.isEmpty());  // queued, not called inside ask_pin
    // The second PIN is asked for while the first password is still queued. The two digests
    // differ, so the comparison below also proves that they arrive in the order asked.
    listener->ask_pin(IDM_TEXT);
    ASSERT_TRUE(spin_until([&] { return passwords.size() == 2; }));
    EXPECT_EQ(passwords, (QStringList{PASSWORD_FULLWIDTH_1234, PASSWORD_ASCII_1234}));
    EXPECT_EQ(log->count(u"[IC] 認証成功"_s), 2);
}

TEST_F(AskPinTest, FailureInsideThePromptShowsTheErrorBox) {
    make({});
    prompts.on_call = [](const test::PromptCall& call) {
        // The throw starts inside the prompt call, so ask_pin has to catch it and turn its message
        // into the box's text; an exception that got out would end the test before the box is
        // checked.
        if (call.kind == u"ask_text"_s) throw Error(u"dialog broke"_s);
    };
    listener->ask_pin(IDM_TEXT);
    const auto errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, u"エラー"_s);
    EXPECT_EQ(errors[0].text, u"PIN入力処理中にエラー: dialog broke"_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(passwords.isEmpty());
}

}  // namespace
}  // namespace kessvane
