#include "storage/file_disposal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "platform/context.h"
#include "platform/credential_store.h"
#include "platform/errors.h"
#include "platform/secure_overwrite.h"
#include "storage/load_conf.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"
#include "write_protect.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::test;

namespace {

class Disposal : public ::testing::Test {
protected:
    void TearDown() override { prompts.expect_drained_and_reset(); }

    void set_config(const QByteArray& security) {
        write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                    "[security]\n" + security);
    }
    QString make_file(const QString& name, const QByteArray& data) {
        const QString p = env.path(name);
        write_bytes(p, data);
        return p;
    }

    TempAppData env;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
};

}  // namespace

TEST_F(Disposal, ModesWithoutBoxes) {
    const std::pair<const char*, bool> modes[] = {
        {"none", false}, {"auto", true}, {"Auto", false}, {"", false}, {"ASK", false},
    };
    for (auto [mode, removed] : modes) {
        SCOPED_TRACE(mode);
        const QString p = make_file(QStringLiteral("src.txt"), "data");
        delete_file(ctx, p, QString::fromUtf8(mode));
        EXPECT_EQ(QFileInfo::exists(p), !removed);
        EXPECT_TRUE(prompts.calls.empty());
    }
}

TEST_F(Disposal, AskYesRemovesAndSaysSo) {
    const QString p = make_file(QStringLiteral("src.txt"), "data");
    prompts.yes_no(true);
    delete_file(ctx, p, QStringLiteral("ask"));
    EXPECT_FALSE(QFileInfo::exists(p));
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[0].kind, u"ask_yes_no");
    EXPECT_EQ(prompts.calls[0].title, u"削除確認");
    EXPECT_EQ(prompts.calls[0].text, p + QStringLiteral("\nを削除しますか？"));
    EXPECT_EQ(prompts.calls[0].default_answer, DefaultAnswer::No);
    EXPECT_EQ(prompts.calls[1].kind, u"info");
    EXPECT_EQ(prompts.calls[1].title, u"完了");
    EXPECT_EQ(prompts.calls[1].text, u"削除しました。");
}

TEST_F(Disposal, AskNoKeepsTheFile) {
    const QString p = make_file(QStringLiteral("src.txt"), "data");
    prompts.yes_no(false);
    delete_file(ctx, p, QStringLiteral("ask"));
    EXPECT_EQ(read_bytes(p), "data");
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[1].title, u"キャンセル");
    EXPECT_EQ(prompts.calls[1].text, u"削除を中止しました。");
}

TEST_F(Disposal, FileThatVanishesBeforeTheAnswerIsNoFailure) {
    const QString p = make_file(QStringLiteral("src.txt"), "data");
    set_config("secure_delete = true\n");
    prompts.on_call = [&](const PromptCall& c) {
        if (c.kind == u"ask_yes_no") QFile::remove(p);
    };
    prompts.yes_no(true);
    EXPECT_NO_THROW(delete_file(ctx, p, QStringLiteral("ask")));
    EXPECT_EQ(prompts.of_kind(QStringLiteral("info")).at(0).text, u"削除しました。");
}

// The program's locale is "C" here, as in any C++ program that does not set one: a path that
// went through a locale conversion would fail on these names.
TEST_F(Disposal, JapaneseNamesInEveryModeWithSecureOverwrite) {
    set_config("secure_delete = true\nsecure_passes = 2\n");
    const QString folder = env.path(QStringLiteral("書類"));
    const struct {
        const char* mode;
        std::optional<bool> answer;  // the question's answer in mode "ask"
        bool removed;
    } cases[] = {
        {"auto", std::nullopt, true},   {"ask", true, true},
        {"ask", false, false},          {"none", std::nullopt, false},
        {"other", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString p = QDir(folder).filePath(QStringLiteral("テスト café.txt"));
        write_bytes(p, "secret contents");
        // A second name for the same inode shows whether the bytes were overwritten.
        const QString witness = env.path(QStringLiteral("witness.txt"));
        QFile::remove(witness);
        ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(witness).constData()),
                  0);
        if (c.answer) prompts.yes_no(*c.answer);
        EXPECT_NO_THROW(delete_file(ctx, p, QString::fromUtf8(c.mode)));
        EXPECT_EQ(QFileInfo::exists(p), !c.removed);
        EXPECT_EQ(read_bytes(witness), c.removed ? QByteArray() : QByteArray("secret contents"));
        if (c.answer) {
            EXPECT_EQ(prompts.calls.at(0).text, p + QStringLiteral("\nを削除しますか？"));
            EXPECT_EQ(prompts.calls.at(1).kind, u"info");
        }
        prompts.expect_drained_and_reset();
        QFile::remove(p);
    }
}

TEST_F(Disposal, RelativePathAndSymbolicLinkAreResolved) {
    const QString target = make_file(QStringLiteral("real.txt"), "data");
    const QString link = env.path(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(env.root());
    delete_file(ctx, QStringLiteral("link.txt"), QStringLiteral("auto"));
    QDir::setCurrent(old_cwd);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(Disposal, ReadOnlySourceIsOverwrittenAndRemoved) {
    set_config("secure_delete = on\nsecure_passes = 2\n");
    const QString p = make_file(QStringLiteral("ro.txt"), QByteArray(5000, 'x'));
    ASSERT_TRUE(QFile::setPermissions(p, QFileDevice::ReadOwner));
    delete_file(ctx, p, QStringLiteral("auto"));
    EXPECT_FALSE(QFileInfo::exists(p));
}

TEST_F(Disposal, EmptySourceIsRemovedWithoutAnyWrite) {
    set_config("secure_delete = true\n");
    const QString p = make_file(QStringLiteral("empty.txt"), "");
    const auto before = QFileInfo(p).lastModified();
    secure_overwrite(p, 3);
    EXPECT_EQ(QFileInfo(p).lastModified(), before);
    delete_file(ctx, p, QStringLiteral("auto"));
    EXPECT_FALSE(QFileInfo::exists(p));
}

TEST_F(Disposal, RefusedRemovalFailsAfterTheOverwriteTookEffect) {
    set_config("secure_delete = true\nsecure_passes = 1\n");
    const QString folder = env.path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString p = QDir(folder).filePath(QStringLiteral("src.txt"));
    write_bytes(p, "secret contents");
    {
        WriteProtect guard(folder);
        if (!guard.ok()) GTEST_SKIP() << "this file system cannot write-protect a folder for root";
        EXPECT_THROW(delete_file(ctx, p, QStringLiteral("auto")), Error);
    }
    EXPECT_TRUE(QFileInfo::exists(p));
    EXPECT_EQ(QFileInfo(p).size(), 0);
}
