// The PC/SC reader against a real pcscd with the vsmartcard virtual reader, and cards of our
// own presented on it (scripts/services/pcscd.sh starts the daemon for the test run).
#include "auth/pcsc_card_reader.h"

#include <PCSC/winscard.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QDir>

#include "auth/felica_fake_reader.h"
#include "auth/felica_listener.h"
#include "platform/credential_store.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/vpcd_card.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::auth;
namespace {

using namespace Qt::StringLiterals;

// Contactless ATRs as PC/SC readers build them: FeliCa 212K (standard byte 11) and MIFARE
// Classic 1K (03).
const QByteArray FELICA_ATR = QByteArray::fromHex("3B8F8001804F0CA0000003061100 3B0000000042");
const QByteArray MIFARE_ATR = QByteArray::fromHex("3B8F8001804F0CA0000003060300 0100000000 6A");
const QByteArray IDM = QByteArray::fromHex("012E4CD3A2B5C6D7");

TEST(ContactlessAtr, StandardByteIsReadFromTheHistoricalBytes) {
    const struct {
        const char* atr;
        std::optional<quint8> standard;
    } cases[] = {
        {"3B8F8001804F0CA0000003061100 3B0000000042", 0x11},   // FeliCa
        {"3B8F8001804F0CA0000003060300 0100000000 6A", 0x03},  // MIFARE Classic
        // Same historical bytes behind a TA1 and a TC1: the interface bytes are skipped.
        {"3BDF18FF8001804F0CA0000003061100 3B0000000042", 0x11},
        {"3B021450", std::nullopt},                                   // contact card, no AID
        {"3B8F8001804F0CA0000003071100 3B0000000042", std::nullopt},  // another RID
        {"3B8F8001804F0CA000000306", std::nullopt},                   // ends inside the AID
        {"3B8F", std::nullopt},                                       // ends in the interface bytes
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const QByteArray atr = QByteArray::fromHex(c.atr);
        EXPECT_EQ(contactless_card_standard(atr), c.standard) << c.atr;
        EXPECT_EQ(is_felica_atr(atr), c.standard == FELICA_CARD_STANDARD) << c.atr;
    }
}

// Tests in other processes share the one virtual reader: hold a file lock while using it.
class ReaderLock {
public:
    ReaderLock() {
        const QByteArray path = QDir::temp().filePath(u"kessvane-vpcd.lock"_s).toLocal8Bit();
        fd_ = ::open(path.constData(), O_CREAT | O_RDWR, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ReaderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

private:
    int fd_ = -1;
};

// Reads the virtual reader's state straight from PC/SC.
class ReaderProbe {
public:
    ReaderProbe() {
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx_) != SCARD_S_SUCCESS) {
            problem = u"pcscd is not reachable"_s;
            return;
        }
        has_ctx_ = true;
        char names[4096] = {};
        DWORD len = sizeof names;
        if (SCardListReaders(ctx_, nullptr, names, &len) != SCARD_S_SUCCESS) {
            problem = u"pcscd lists no reader"_s;
            return;
        }
        reader_ = names;
        if (!reader_.starts_with("Virtual PCD"))
            problem = u"the first PC/SC reader is not the vpcd reader but "_s +
                      QString::fromStdString(reader_);
    }
    ~ReaderProbe() {
        if (has_ctx_) SCardReleaseContext(ctx_);
    }
    ReaderProbe(const ReaderProbe&) = delete;
    ReaderProbe& operator=(const ReaderProbe&) = delete;

    // Waits (10 s at most) until pcscd sees a card on the reader, or sees none.
    bool wait_until_card(bool present) {
        SCARD_READERSTATE state{};
        state.szReader = reader_.c_str();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        for (int i = 0; i < 20; ++i) {
            const LONG rv = SCardGetStatusChange(ctx_, 500, &state, 1);
            if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) return false;
            if (static_cast<bool>(state.dwEventState & SCARD_STATE_PRESENT) == present) return true;
            state.dwCurrentState = state.dwEventState & ~DWORD{SCARD_STATE_CHANGED};
        }
        return false;
    }

    QString problem;

private:
    SCARDCONTEXT ctx_ = 0;
    bool has_ctx_ = false;
    std::string reader_;
};

class VpcdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!probe.problem.isEmpty()) {
            const std::string why =
                probe.problem.toStdString() + " (scripts/services/pcscd.sh starts pcscd with vpcd)";
            if (qEnvironmentVariable("KV_PCSCD") == u"1"_s) {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(probe.wait_until_card(false)) << "a card of an earlier test is still present";
    }

    // Presents `card` and waits until pcscd has seen it.
    void insert(test::VpcdCard& card) {
        const std::optional<QString> error = card.insert(port);
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_TRUE(probe.wait_until_card(true));
    }

    void TearDown() override {
        felica.remove();
        other.remove();
        if (probe.problem.isEmpty()) {
            EXPECT_TRUE(probe.wait_until_card(false));
        }
    }

    ReaderLock lock;
    ReaderProbe probe;
    quint16 port = static_cast<quint16>(qEnvironmentVariableIsSet("KV_VPCD_PORT")
                                            ? qEnvironmentVariableIntValue("KV_VPCD_PORT")
                                            : 35963);
    test::VpcdCard felica{FELICA_ATR, IDM};
    test::VpcdCard other{MIFARE_ATR, QByteArray::fromHex("04A1B2C3")};
    std::stop_source keep_waiting;
};

TEST_F(VpcdTest, FelicaCardGivesItsIdmThroughGetData) {
    insert(felica);
    PcscCardReader reader;
    reader.open();
    EXPECT_EQ(reader.wait_for_card(keep_waiting.get_token()), IDM);
    reader.close();
    EXPECT_EQ(felica.apdus(), QStringList{u"FFCA000000"_s});
}

TEST_F(VpcdTest, CardOfAnotherKindCarriesNoIdm) {
    insert(other);
    PcscCardReader reader;
    reader.open();
    EXPECT_EQ(reader.wait_for_card(keep_waiting.get_token()), std::nullopt);
    reader.close();
    EXPECT_TRUE(other.apdus().isEmpty());  // its UID is never asked for
}

TEST_F(VpcdTest, WaitWithoutCardEndsWithNothingOnceToldToStop) {
    PcscCardReader reader;
    reader.open();
    keep_waiting.request_stop();
    EXPECT_EQ(reader.wait_for_card(keep_waiting.get_token()), std::nullopt);
    reader.close();
}

TEST_F(VpcdTest, ListenerReadsTheCardAndAsksForThePin) {
    insert(felica);
    test::FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    auto log = std::make_shared<test::LineLog>();
    FelicaListenerOptions options;
    options.log = [log](const QString& line) { log->add(line); };
    FelicaListener listener(
        ctx, [](const QString&) {}, std::make_shared<PcscCardReader>(), options);
    prompts.text(std::nullopt);  // cancel
    // Stopped inside the first prompt, while the thread sleeps after that cycle.
    prompts.on_call = [&](const test::PromptCall&) { listener.stop_loop(); };
    listener.start_loop();
    ASSERT_TRUE(test::spin_until([&] { return !prompts.calls.empty(); }));
    EXPECT_EQ(log->lines(), (QStringList{u"[IC] FeliCa Listener started."_s,
                                         u"[IC] IDm(FeliCa): ************C6D7"_s,
                                         u"[IC] FeliCa Listener stopped."_s}));
    prompts.expect_drained_and_reset();
}

}  // namespace
}  // namespace kessvane
