// A file a walk found, changed by someone else at each point of its encryption or decryption:
// before it is opened, before its output takes its name, before its disposal. Real files and
// folders; nothing outside the walked folder may be read, written or removed.
#include "support/walked_races.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <optional>

#include "container/container.h"
#include "container/container_core.h"
#include "container/container_reader.h"
#include "container/blockchain.h"
#include "platform/context.h"
#include "platform/errors.h"
#include "platform/folder_walk.h"
#include "platform/work.h"
#include "storage/file_disposal.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane::test {
namespace {

using namespace kessvane::container;
using namespace kessvane::platform;

enum class At { BeforeOpen, BeforePublish, BeforeDisposal };

struct Case {
    const char* point;
    At at;
    bool decrypts;
};

// The container of `plain` at `path`, made elsewhere and moved in.
void put_container(const QString& path, const QByteArray& plain) {
    const QString made = path + QStringLiteral(".plain");
    write_bytes(made, plain);
    const QString container = encrypt_container({made, "pw", QString()}, Work()).path;
    ASSERT_TRUE(QFile::remove(made));
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(container, path));
}

class WalkedRaces : public ::testing::TestWithParam<Case> {
protected:
    TempAppData env;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
};

TEST_P(WalkedRaces, NothingOutsideTheWalkedFolderIsTouched) {
    const Case c = GetParam();
    for (const WalkedRace& race : walked_races()) {
        SCOPED_TRACE(race.name);
        const QString root = env.path(QString::fromUtf8(race.name));
        const QString name = c.decrypts ? QStringLiteral("a.txt.vqel") : QStringLiteral("a.txt");
        WalkedRaceFixture f(root, name, "inside");
        if (c.decrypts) {
            put_container(f.file, "inside");
            put_container(f.outside_file, OUTSIDE_BYTES);
            f.outside_before = f.outside_now();
        }
        const FolderWalk walk = walk_paths({f.folder});
        ASSERT_EQ(walk.files.size(), 1u);
        const WalkedFile found = walk.files.front();
        const auto race_at = [&](At at) {
            if (at == c.at) race.change(f);
        };
        race_at(At::BeforeOpen);
        try {
            if (c.decrypts) {
                decrypt_container(
                    found.path, "pw", QString(), Work(), {}, [&] { race_at(At::BeforePublish); },
                    &found);
            } else {
                EncryptRequest request{found.path, "pw", QString()};
                request.walked = found;
                request.before_publish = [&] { race_at(At::BeforePublish); };
                const EncryptedContainer sealed = encrypt_container(request, Work());
                EXPECT_TRUE(sealed.source.same_file(found.seen));
                race_at(At::BeforeDisposal);
                storage::dispose_of_source(ctx, found.path, QStringLiteral("auto"), sealed.source,
                                           sealed.source_links);
            }
        } catch (const ReplacedSinceWalkError&) {
            // Passed over: the file at the name is no longer the one found.
        }
        EXPECT_EQ(f.outside_now(), f.outside_before);
        EXPECT_FALSE(f.copied_inside(root, OUTSIDE_BYTES));
    }
}

// A container beside a walked file that is a link into "外": its chain is not read into the new
// container (which replaces the link, as any file written there does).
TEST(WalkedFile, AnEarlierContainerThatIsALinkIsNotTakenOver) {
    TempAppData env;
    WalkedRaceFixture f(env.path(QStringLiteral("root")), QStringLiteral("a.txt"), "inside");
    const QString outside_container = f.outside_file + QStringLiteral(".vqel");
    put_container(outside_container, OUTSIDE_BYTES);
    ASSERT_TRUE(QFile::link(outside_container, f.file + QStringLiteral(".vqel")));
    const FolderWalk walk = walk_paths({f.folder});
    ASSERT_EQ(walk.files.size(), 1u);
    EncryptRequest request{walk.files.front().path, "pw", QString()};
    request.walked = walk.files.front();
    const EncryptedContainer sealed = encrypt_container(request, Work());
    EXPECT_EQ(read_container_chain(sealed.path, Work()).chain.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachPoint, WalkedRaces,
                         ::testing::Values(Case{"EncryptBeforeOpen", At::BeforeOpen, false},
                                           Case{"EncryptBeforePublish", At::BeforePublish, false},
                                           Case{"EncryptBeforeDisposal", At::BeforeDisposal, false},
                                           Case{"DecryptBeforeOpen", At::BeforeOpen, true},
                                           Case{"DecryptBeforePublish", At::BeforePublish, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.point);
                         });

}  // namespace
}  // namespace kessvane::test
