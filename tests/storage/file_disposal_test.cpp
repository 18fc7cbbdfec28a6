#include "storage/file_disposal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

#include "platform/context.h"
#include "platform/credential_store.h"
#include "platform/errors.h"
#include "platform/file_identity.h"
#include "platform/secure_overwrite.h"
#include "storage/load_conf.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/source_races.h"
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
    // The file at `path` as an encryption that read it now would have recorded it.
    static FileIdentity read_now(const QString& path) {
        const std::optional<FileIdentity> identity = identity_of(path);
        EXPECT_TRUE(identity.has_value()) << path.toStdString();
        return identity.value_or(FileIdentity{});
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
        delete_file(ctx, p, QString::fromUtf8(mode), read_now(p));
        EXPECT_EQ(QFileInfo::exists(p), !removed);
        EXPECT_TRUE(prompts.calls.empty());
    }
}

TEST_F(Disposal, AskYesRemovesAndSaysSo) {
    const QString p = make_file(QStringLiteral("src.txt"), "data");
    prompts.yes_no(true);
    EXPECT_EQ(delete_file(ctx, p, QStringLiteral("ask"), read_now(p)), DisposalOutcome::Removed);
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
    EXPECT_EQ(delete_file(ctx, p, QStringLiteral("ask"), read_now(p)), DisposalOutcome::Kept);
    EXPECT_EQ(read_bytes(p), "data");
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[1].title, u"キャンセル");
    EXPECT_EQ(prompts.calls[1].text, u"削除を中止しました。");
}

// Moved away by someone while the question was open: no failure, and no claim that it was
// removed either; the file where it went is left as it is.
TEST_F(Disposal, FileThatVanishesBeforeTheAnswerIsToldAsSuch) {
    const QString p = make_file(QStringLiteral("src.txt"), "data");
    const QString moved = env.path(QStringLiteral("moved.txt"));
    set_config("secure_delete = true\n");
    prompts.on_call = [&](const PromptCall& c) {
        if (c.kind == u"ask_yes_no") QFile::rename(p, moved);
    };
    prompts.yes_no(true);
    EXPECT_EQ(delete_file(ctx, p, QStringLiteral("ask"), read_now(p)), DisposalOutcome::Vanished);
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("info")).empty());
    EXPECT_EQ(prompts.of_kind(QStringLiteral("warning")).at(0).text, source_vanished_text(p));
    EXPECT_EQ(read_bytes(moved), "data");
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
        // An open descriptor keeps the file readable after its name is gone, so it shows
        // whether the bytes were overwritten (and does not count as a second name).
        QFile witness(p);
        ASSERT_TRUE(witness.open(QIODevice::ReadOnly));
        if (c.answer) prompts.yes_no(*c.answer);
        EXPECT_NO_THROW(delete_file(ctx, p, QString::fromUtf8(c.mode), read_now(p)));
        EXPECT_EQ(QFileInfo::exists(p), !c.removed);
        EXPECT_EQ(witness.readAll(), c.removed ? QByteArray() : QByteArray("secret contents"));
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
    delete_file(ctx, QStringLiteral("link.txt"), QStringLiteral("auto"), read_now(target));
    QDir::setCurrent(old_cwd);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// The question names the file that goes: the link's target, not the link.
TEST_F(Disposal, TheQuestionNamesTheFileALinkLeadsTo) {
    const QString target = make_file(QStringLiteral("real.txt"), "data");
    const QString link = env.path(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    prompts.yes_no(true);
    delete_file(ctx, link, QStringLiteral("ask"), read_now(target));
    EXPECT_EQ(prompts.calls.at(0).text, target + QStringLiteral("\nを削除しますか？"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(prompts.of_kind(QStringLiteral("info")).at(0).text, u"削除しました。");
}

TEST_F(Disposal, ReadOnlySourceIsOverwrittenAndRemoved) {
    set_config("secure_delete = on\nsecure_passes = 2\n");
    const QString p = make_file(QStringLiteral("ro.txt"), QByteArray(5000, 'x'));
    ASSERT_TRUE(QFile::setPermissions(p, QFileDevice::ReadOwner));
    delete_file(ctx, p, QStringLiteral("auto"), read_now(p));
    EXPECT_FALSE(QFileInfo::exists(p));
}

TEST_F(Disposal, EmptySourceIsRemovedWithoutAnyWrite) {
    set_config("secure_delete = true\n");
    const QString p = make_file(QStringLiteral("empty.txt"), "");
    const auto before = QFileInfo(p).lastModified();
    secure_overwrite(p, 3);
    EXPECT_EQ(QFileInfo(p).lastModified(), before);
    delete_file(ctx, p, QStringLiteral("auto"), read_now(p));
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
        EXPECT_THROW(delete_file(ctx, p, QStringLiteral("auto"), read_now(p)), Error);
    }
    EXPECT_TRUE(QFileInfo::exists(p));
    EXPECT_EQ(QFileInfo(p).size(), 0);
}

// The file that was encrypted, and only that one, may go. Whatever happens to the name between
// the encryption and the removal (here while the question is open, or before it is asked) is
// found: everything is kept, secure overwrite or not, and an error box says why.
TEST_F(Disposal, AFileChangedAfterItWasEncryptedIsKeptAndSaidSo) {
    set_config("secure_delete = true\nsecure_passes = 2\n");
    for (const SourceRace& race : source_races()) {
        for (const bool while_asking : {true, false}) {
            SCOPED_TRACE(testing::Message() << race.name << (while_asking ? ", while asking" : ""));
            QTemporaryDir root;
            const RaceFixture f(root.path());
            const FileIdentity encrypted = read_now(f.source);
            if (while_asking) {
                prompts.yes_no(true);
                prompts.on_call = [&](const PromptCall& c) {
                    if (c.kind == u"ask_yes_no") race.change(f);
                };
            } else {
                race.change(f);
            }

            EXPECT_EQ(delete_file(ctx, f.source, QStringLiteral("ask"), encrypted),
                      DisposalOutcome::SourceChanged);
            prompts.on_call = nullptr;
            EXPECT_EQ(read_bytes(race.kept(f)), race.kept_bytes);
            EXPECT_EQ(read_bytes(race.untouched(f)), race.untouched_bytes);
            const std::vector<PromptCall> errors = prompts.of_kind(QStringLiteral("error"));
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, f.source + u'\n' + source_changed_text());
            EXPECT_EQ(prompts.of_kind(QStringLiteral("ask_yes_no")).size(), while_asking ? 1u : 0u);
            EXPECT_TRUE(prompts.of_kind(QStringLiteral("info")).empty());
            prompts.expect_drained_and_reset();
        }
    }
}

// Overwriting a file with a second name would empty that name too: only the encrypted name
// goes, the contents stay readable under the other one, and a warning says so.
TEST_F(Disposal, AFileWithAnotherHardLinkLosesOnlyItsNameAndIsNotOverwritten) {
    set_config("secure_delete = true\nsecure_passes = 2\n");
    const QString p = make_file(QStringLiteral("src.txt"), "secret contents");
    const QString second = env.path(QStringLiteral("second.txt"));
    ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(second).constData()), 0);

    EXPECT_EQ(delete_file(ctx, p, QStringLiteral("auto"), read_now(p)), DisposalOutcome::Removed);
    EXPECT_FALSE(QFileInfo::exists(p));
    EXPECT_EQ(read_bytes(second), "secret contents");
    const std::vector<PromptCall> warnings = prompts.of_kind(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].text.startsWith(p + u'\n')) << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains(u"ハードリンク")) << warnings[0].text.toStdString();
}
