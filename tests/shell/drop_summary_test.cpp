// The summary of a drop as a list: the counts, then every file with its result, failures first.
#include "shell/drop_summary.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace kessvane::shell {
namespace {

using namespace Qt::Literals::StringLiterals;
using app::FileOutcome;

TEST(DropResults, FailuresComeFirstInRunOrderAndTheCountsAgreeWithTheText) {
    app::BatchSummary summary;
    summary.add(u"/a/1.txt"_s, FileOutcome::done());
    summary.add(u"/a/2.txt"_s, FileOutcome::failed(u"エラー: 壊れています"_s));
    summary.add(u"/a/3.txt"_s,
                FileOutcome::done(u"完了: 暗号化完了: "_s + test::shown(u"/a/3.txt.vqel"_s)));
    summary.add(u"/a/4.txt"_s,
                FileOutcome::skipped(u"一覧にした後で変更されたため、処理していません"_s));
    summary.not_reached(u"/a/5.txt"_s);

    const platform::ResultList r = drop_results(summary);
    EXPECT_FALSE(r.all_done);
    EXPECT_EQ(r.title, u"処理結果"_s);
    // The folder is named once; the files and what was written beside them, below it.
    EXPECT_EQ(r.heading, u"成功 2 件、失敗 3 件\nフォルダ: "_s + test::shown(u"/a"_s));
    EXPECT_TRUE(r.text.startsWith(r.heading)) << "the text form says the same";
    EXPECT_EQ(r.text, drop_summary_text(summary));
    const std::vector<std::pair<QString, bool>> order{{u"2.txt"_s, true},
                                                      {u"4.txt"_s, true},
                                                      {u"5.txt"_s, true},
                                                      {u"1.txt"_s, false},
                                                      {u"3.txt"_s, false}};
    ASSERT_EQ(r.lines.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(r.lines[i].item, order[i].first);
        EXPECT_EQ(r.lines[i].failed, order[i].second);
    }
    EXPECT_EQ(r.lines[2].result, u"キャンセルしたため処理していません"_s);
    EXPECT_EQ(r.lines[3].result, u"完了"_s);
    EXPECT_EQ(r.lines[4].result, u"完了: 暗号化完了: 3.txt.vqel"_s);

    app::BatchSummary good;
    good.add(u"/b.txt"_s, FileOutcome::done());
    EXPECT_EQ(drop_results(good).title, u"完了"_s);
}

// Paths below the folder the files have in common; a path that only holds the folder's name
// further in, and an address that is no local file, stay whole.
TEST(DropResults, PathsAreShownBelowTheFolderTheFilesShare) {
    KV_POSIX_ONLY("its messages name paths in POSIX form");
    app::BatchSummary summary;
    summary.add(u"/home/u/docs/a/x.txt"_s,
                FileOutcome::done(u"完了: 暗号化完了: /home/u/docs/a/x.txt.vqel"_s));
    summary.add(u"/home/u/docs/y.txt"_s,
                FileOutcome::failed(u"エラー: /mnt/home/u/docs/y.txt と同じです"_s));
    summary.add(u"smb://host/share"_s, FileOutcome::failed(u"ローカルのファイルではありません"_s));
    const platform::ResultList r = drop_results(summary);
    EXPECT_TRUE(r.heading.endsWith(u"\nフォルダ: /home/u/docs"_s)) << r.heading.toStdString();
    std::vector<std::pair<QString, QString>> shown;
    for (const platform::ResultLine& l : r.lines) shown.emplace_back(l.item, l.result);
    const std::vector<std::pair<QString, QString>> expected{
        {u"y.txt"_s, u"エラー: /mnt/home/u/docs/y.txt と同じです"_s},
        {u"smb://host/share"_s, u"ローカルのファイルではありません"_s},
        {u"a/x.txt"_s, u"完了: 暗号化完了: a/x.txt.vqel"_s},
    };
    EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace kessvane::shell
