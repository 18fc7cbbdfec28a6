// The summary of a run over many files: it fits the screen however many files there are, the
// failures come first, and OK is one key press away.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include "support/screenshot.h"
#include "ui/results_dialog.h"

namespace kessvane::ui {
namespace {

using namespace Qt::Literals::StringLiterals;

platform::ResultList results_of(int count) {
    platform::ResultList r;
    r.title = u"処理結果"_s;
    r.all_done = false;
    for (int i = 0; i < count; ++i) {
        // Every third file failed, the failures already put first as the shell does.
        const bool failed = i < (count + 2) / 3;
        r.lines.push_back(
            {u"/home/利用者/書類/とても長いフォルダ名/ファイル%1.txt"_s.arg(i),
             failed
                 ? u"エラー: 復号失敗：パスワードが間違っているか、ファイルが改ざんされています。"_s
                 : u"完了: 暗号化完了"_s,
             failed});
    }
    r.heading = u"成功 %1 件、失敗 %2 件"_s.arg(count - (count + 2) / 3).arg((count + 2) / 3);
    return r;
}

TEST(ResultsDialog, FitsTheScreenWithOneThirtyOrFiveHundredFiles) {
    const QRect small_screen(0, 0, 1024, 768);
    for (const int count : {1, 30, 40, 500}) {
        SCOPED_TRACE(count);
        ResultsDialog dialog(results_of(count), nullptr);
        // The size it asks for on a 1024x768 screen, whatever the test's own screen is.
        const QSize wanted = dialog.sizeHint().expandedTo(QSize(760, 0));
        const QSize on_small = fitted_size(QSize(wanted.width(), 40 + 30 * count), small_screen);
        EXPECT_LE(on_small.width(), small_screen.width());
        EXPECT_LE(on_small.height(), small_screen.height() - 80) << "room for the title bar";

        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        if (count == 40) test::save_screenshot(dialog, u"summary-of-40"_s);
        const QRect screen = dialog.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog.frameGeometry()))
            << dialog.frameGeometry().height() << " on " << screen.height();
        QTableWidget* table = dialog.table();
        ASSERT_EQ(table->rowCount(), count);
        EXPECT_EQ(table->item(0, 1)->text().left(3), u"エラー"_s.left(3));
        // The whole text of a cut cell is one hover away.
        EXPECT_EQ(table->item(0, 0)->toolTip(), table->item(0, 0)->text());
        // OK has the focus and Enter presses it.
        auto* ok = dialog.findChild<QPushButton*>(u"resultsOk"_s);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
}

}  // namespace
}  // namespace kessvane::ui
