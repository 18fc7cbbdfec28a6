// The PC/SC reader when no PC/SC service can be reached: the client library is pointed at
// a socket that does not exist (this process only), as on a machine without pcscd.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "auth/felica_fake_reader.h"
#include "auth/felica_listener.h"
#include "auth/pcsc_card_reader.h"
#include "platform/credential_store.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::auth;
namespace {

using namespace Qt::StringLiterals;

TEST(PcscWithoutService, OpenFailsAndTheListenerWritesAnErrorLinePerCycle) {
    QTemporaryDir dir;
    qputenv("PCSCLITE_CSOCK_NAME", dir.filePath(u"no-pcscd.comm"_s).toLocal8Bit());

    PcscCardReader reader;
    try {
        reader.open();
        FAIL() << "open() succeeded without a PC/SC service";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(u"SCardEstablishContext: "_s)) << e.what();
    }
    reader.close();

    auto log = std::make_shared<test::LineLog>();
    FelicaListenerOptions options;
    options.pause = std::chrono::milliseconds(1);
    options.log = [log](const QString& line) { log->add(line); };
    test::FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    FelicaListener listener(
        ctx, [](const QString&) {}, std::make_shared<PcscCardReader>(), options);
    listener.start_loop();
    const auto errors = [&] {
        return log->lines().filter(u"[IC] Error: SCardEstablishContext: "_s).size();
    };
    ASSERT_TRUE(test::spin_until([&] { return errors() >= 2; }));
    listener.stop_loop();
    EXPECT_TRUE(prompts.calls.empty());
}

}  // namespace
}  // namespace kessvane
