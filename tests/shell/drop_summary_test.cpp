// The summary of a drop as a list: the counts, then every file with its result, failures first.
#include "shell/drop_summary.h"

#include <gtest/gtest.h>

namespace kessvane::shell {
namespace {

using namespace Qt::Literals::StringLiterals;
using platform::FileOutcome;

TEST(DropResults, FailuresComeFirstInRunOrderAndTheCountsAgreeWithTheText) {
    platform::BatchSummary summary;
    summary.add(u"/a/1.txt"_s, FileOutcome::done());
    summary.add(u"/a/2.txt"_s, FileOutcome::failed(u"エラー: 壊れています"_s));
    summary.add(u"/a/3.txt"_s, FileOutcome::done(u"完了: 暗号化完了: /a/3.txt.vqel"_s));
    summary.add(u"/a/4.txt"_s,
                FileOutcome::skipped(u"一覧にした後で変更されたため、処理していません"_s));
    summary.not_reached(u"/a/5.txt"_s);

    const platform::ResultList r = drop_results(summary);
    EXPECT_FALSE(r.all_done);
    EXPECT_EQ(r.title, u"処理結果"_s);
    EXPECT_EQ(r.heading, u"成功 2 件、失敗 3 件"_s);
    EXPECT_TRUE(r.text.startsWith(r.heading)) << "the text form says the same";
    EXPECT_EQ(r.text, drop_summary_text(summary));
    const std::vector<std::pair<QString, bool>> order{{u"/a/2.txt"_s, true},
                                                      {u"/a/4.txt"_s, true},
                                                      {u"/a/5.txt"_s, true},
                                                      {u"/a/1.txt"_s, false},
                                                      {u"/a/3.txt"_s, false}};
    ASSERT_EQ(r.lines.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(r.lines[i].item, order[i].first);
        EXPECT_EQ(r.lines[i].failed, order[i].second);
    }
    EXPECT_EQ(r.lines[2].result, u"キャンセルしたため処理していません"_s);
    EXPECT_EQ(r.lines[3].result, u"完了"_s);

    platform::BatchSummary good;
    good.add(u"/b.txt"_s, FileOutcome::done());
    EXPECT_EQ(drop_results(good).title, u"完了"_s);
}

}  // namespace
}  // namespace kessvane::shell
