// The history window: one row per block with its seal as a coloured badge, whatever the
// chain's length; texts from the file shown as plain text, never as markup.
#include "container/chain_history_window.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QColor>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

using namespace kessvane::container;

TEST(ChainHistoryWindow, ShowsEveryBlockAsPlainTextWithItsSealBadge) {
    ChainHistory history;
    history.path = QStringLiteral("/tmp/<b>report</b>.vqel");
    history.verdicts << QStringLiteral("封印: 1 個のブロックの封印が壊れています");
    history.alarming = true;
    const SealKind kinds[] = {SealKind::Own, SealKind::PasswordOnly, SealKind::Broken,
                              SealKind::None, SealKind::UnknownKey};
    for (int i = 0; i < 5000; ++i) {
        const SealKind kind = kinds[i % 5];
        BlockSealState state;
        state.kind = kind;
        const char* operations[] = {"Encrypt", "Decrypt", "Rename"};
        history.rows.push_back({QStringLiteral("2026-12-17 10:00:00"),
                                QString::fromLatin1(operations[i % 3]),
                                QStringLiteral("alice"),
                                QStringLiteral("<img src=x> line one\nline two"), kind,
                                kind == SealKind::Own, seal_badge_text(state),
                                QStringLiteral("<b>detail</b> & more")});
    }
    ChainHistoryWindow window(history, nullptr);
    window.show();
    const QAbstractItemModel* model = window.table()->model();
    ASSERT_EQ(model->rowCount(), 5000);
    EXPECT_EQ(model->columnCount(), 5);

    // The memo on one line, as text; the tooltips escaped.
    EXPECT_EQ(model->index(0, 3).data().toString(),
              QStringLiteral("<img src=x> line one\\nline two"));
    EXPECT_TRUE(model->index(0, 4).data(Qt::ToolTipRole).toString().contains(
        QStringLiteral("&lt;b&gt;detail&lt;/b&gt; &amp; more")));
    EXPECT_TRUE(model->index(0, 3).data(Qt::ToolTipRole).toString().contains(
        QStringLiteral("&lt;img src=x&gt;")));
    EXPECT_EQ(window.verdict_label()->textFormat(), Qt::PlainText);

    // The operations a person reads in Japanese; one this program does not write, as it stands.
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("暗号化"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("復号"));
    EXPECT_EQ(model->index(2, 1).data().toString(), QStringLiteral("Rename"));

    // Each kind of seal has a badge of its own colour.
    std::vector<QColor> colours;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(model->index(i, 4).data().toString(), history.rows[static_cast<std::size_t>(i)].badge);
        const QColor c = model->index(i, 4).data(Qt::BackgroundRole).value<QColor>();
        EXPECT_EQ(std::count(colours.begin(), colours.end(), c), 0) << i;
        colours.push_back(c);
    }
    EXPECT_EQ(model->index(2, 4).data().toString(), QStringLiteral("破損"));
    kessvane::test::save_screenshot(window, QStringLiteral("chain-history"));
    // A long chain scrolls, and opens at its newest block.
    EXPECT_GT(window.table()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window.table()->verticalScrollBar()->value(),
              window.table()->verticalScrollBar()->maximum());
}
