/*
 * Drives the trusted keys window the way a user would, with mouse clicks on its buttons, and reads
 * the results from its table, from the folder on disk and from the recorded prompts. A test
 * usually puts key files into the trusted folder first, then calls open(), selects rows and
 * clicks. Answers to questions must be queued before the click that asks them. The window is
 * created on demand, and TearDown deletes it while the context it was opened with is still alive.
 */
#include "keys/trusted_keys_window.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "keys/trusted_keys.h"
#include "keys_test_support.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;

namespace {

class TrustedKeysWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tools_ = new QTemporaryDir;
        key_ = new OpensslKey(make_openssl_key(tools_->path(), QStringLiteral("k"), 2048));
    }
    static void TearDownTestSuite() {
        delete key_;
        delete tools_;
    }
    // Runs before the fixture's members are destroyed, so the window goes while prompts and store
    // still exist. Deleting a null window is fine for a test that never opened one. PATH belongs
    // to the whole process and would carry over into later tests if it were not put back.
    void TearDown() override {
        delete window;
        prompts.expect_drained_and_reset();
        if (had_path_) qputenv("PATH", old_path_);
    }

    // Writes the file directly, without the import, so the name is exactly the one given and no
    // box is recorded. All rows hold the same key and differ only in name.
    void add_key(const QString& name) {
        write_bytes(QDir(_trusted_dir()).filePath(name), read_bytes(key_->spki_pem));
    }
    void open() { window = open_trusted_keys_manager(ctx); }
    // Reads the first column from top to bottom, so comparing the result checks the row order too.
    // open() must have run, as window is null before.
    QStringList labels() const {
        QStringList out;
        for (int i = 0; i < window->table()->topLevelItemCount(); ++i)
            out.append(window->table()->topLevelItem(i)->text(0));
        return out;
    }
    // Adds the row to the selection and leaves rows selected earlier as they are.
    void select_row(int row) { window->table()->topLevelItem(row)->setSelected(true); }
    bool selection_buttons_enabled() const {
        // The two buttons must always agree, so returning one of them is enough. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(window->delete_button()->isEnabled(), window->open_folder_button()->isEnabled());
        return window->delete_button()->isEnabled();
    }
    // PATH holds only a folder with the given `xdg-open` (or none).
    void use_opener_script(const QByteArray& script) {
        had_path_ = true;
        // The old value has to be read before PATH is replaced below, and TearDown restores it
        // only when the flag is set.
        old_path_ = qgetenv("PATH");
        const QString bin = app.path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        if (!script.isEmpty()) {
            const QString opener = QDir(bin).filePath(QStringLiteral("xdg-open"));
            write_bytes(opener, script);
            // A script without the execute permission could not be started, and the test would
            // then see the same as with no opener.
            QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Replaces PATH instead of adding to it, so an opener installed on the machine cannot be
        // found. The script itself can count only on absolute paths and on what its shell has
        // built in.
        qputenv("PATH", QFile::encodeName(bin));
    }

    static QTemporaryDir* tools_;
    static OpensslKey* key_;
    TempAppData app;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    // Owned by the test and null until open().
    TrustedKeysWindow* window = nullptr;
    bool had_path_ = false;
    QByteArray old_path_;
};

QTemporaryDir* TrustedKeysWindowTest::tools_ = nullptr;
OpensslKey* TrustedKeysWindowTest::key_ = nullptr;

}  // namespace

TEST_F(TrustedKeysWindowTest, EmptyFolderLayoutAndButtons) {
    open();
    EXPECT_TRUE(QFileInfo(trusted_dir_path()).isDir());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("信頼済み公開鍵"));
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
    QTreeWidget* t = window->table();
    EXPECT_EQ(t->topLevelItemCount(), 0);
    EXPECT_FALSE(t->rootIsDecorated());
    EXPECT_EQ(t->selectionMode(), QAbstractItemView::ExtendedSelection);
    const QString headings[] = {QStringLiteral("ラベル"), QStringLiteral("鍵長"),
                                QStringLiteral("フィンガープリント(SHA-256)"),
                                QStringLiteral("保存場所")};
    // The fingerprint column shows a whole fingerprint; a long path loses its middle.
    const int widths[] = {180, 70, 0, 320};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t->headerItem()->text(i), headings[i]);
        if (i != 2) {
            EXPECT_EQ(t->columnWidth(i), widths[i]);
        }
    }
    // The sample has the length of a real fingerprint, 20 pairs and 19 colons, and is measured in
    // the table's own font.
    EXPECT_GE(t->columnWidth(2), t->fontMetrics().horizontalAdvance(
                                     QStringLiteral("AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
                                                    "67:89:AB:CD:EF:01")));
    EXPECT_EQ(t->textElideMode(), Qt::ElideMiddle);
    EXPECT_FALSE(selection_buttons_enabled());
    EXPECT_TRUE(window->reload_button()->isEnabled());
    EXPECT_TRUE(window->close_button()->isEnabled());
}

TEST_F(TrustedKeysWindowTest, RowsSortedSelectionEnablesButtonsReloadShowsNewKeys) {
    add_key(QStringLiteral("bob_1.pem"));
    add_key(QStringLiteral("Alice_2.pem"));
    // A file that does not parse gets no row, so two rows are expected from three files.
    write_bytes(QDir(_trusted_dir()).filePath(QStringLiteral("broken.pem")), "no key");
    open();
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Alice_2"), QStringLiteral("bob_1")}));
    const QTreeWidgetItem* row = window->table()->topLevelItem(0);
    EXPECT_EQ(row->text(1), QStringLiteral("2048 bit"));
    // The alignment value can carry vertical flags too, so only the horizontal part is compared.
    EXPECT_EQ(row->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(row->text(2), list_trusted_keys().at(0).fp);
    EXPECT_EQ(row->text(3), QDir(trusted_dir_path()).filePath(QStringLiteral("Alice_2.pem")));

    select_row(0);
    select_row(1);
    EXPECT_EQ(window->table()->selectedItems().size(), 2);
    EXPECT_TRUE(selection_buttons_enabled());

    QTest::mouseClick(window->reload_button(), Qt::LeftButton);
    EXPECT_EQ(labels().size(), 2);
    // Reloading drops the selection, and the buttons that depend on it must go back to disabled.
    EXPECT_FALSE(selection_buttons_enabled());
}

// The list follows the folder: a key imported through the settings window while the manager is
// open shows without a reload, and so does a file removed by hand.
TEST_F(TrustedKeysWindowTest, FollowsImportsAndRemovalsWithoutAReload) {
    open();
    ASSERT_TRUE(labels().isEmpty());
    const QString pem = app.path(QStringLiteral("carol.pem"));
    write_bytes(pem, read_bytes(key_->spki_pem));
    ASSERT_TRUE(import_public_key_from_path(ctx, pem, nullptr));
    // qWaitFor keeps the event loop running, which a refresh triggered by a folder change needs.
    // It returns as soon as the row is there and gives up after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return labels().size() == 1; }, 5000)) << "no refresh";
    prompts.expect_drained_and_reset();

    // The path comes from the listing because the import adds the short fingerprint to the file
    // name.
    ASSERT_TRUE(QFile::remove(list_trusted_keys().at(0).path));
    EXPECT_TRUE(QTest::qWaitFor([this] { return labels().isEmpty(); }, 5000));
}

TEST_F(TrustedKeysWindowTest, DeleteAsksThenRemovesTheFirstSelectedRow) {
    add_key(QStringLiteral("a.pem"));
    add_key(QStringLiteral("b.pem"));
    open();
    // Selected from the bottom up on purpose: the question below names "a", so the first row in
    // table order counts and not the one selected first.
    select_row(1);
    select_row(0);
    prompts.yes_no(false);
    QTest::mouseClick(window->delete_button(), Qt::LeftButton);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].owner, window);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("確認"));
    EXPECT_EQ(prompts.calls[0].text, QStringLiteral("「a」を削除しますか？"));
    EXPECT_EQ(prompts.calls[0].default_answer, DefaultAnswer::No);
    // Answering no keeps both rows and the selection, which the second click relies on.
    EXPECT_EQ(labels().size(), 2);
    prompts.expect_drained_and_reset();

    prompts.yes_no(true);
    QTest::mouseClick(window->delete_button(), Qt::LeftButton);
    // The question is call 0 and the result box is call 1.
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[1].kind, QStringLiteral("info"));
    EXPECT_EQ(prompts.calls[1].title, QStringLiteral("削除"));
    EXPECT_EQ(prompts.calls[1].text, QStringLiteral("削除しました。"));
    EXPECT_EQ(prompts.calls[1].owner, window);
    // Both rows were selected, but one click deletes a single key.
    EXPECT_EQ(labels(), QStringList{QStringLiteral("b")});
    EXPECT_FALSE(QFile::exists(QDir(trusted_dir_path()).filePath(QStringLiteral("a.pem"))));
    EXPECT_TRUE(window->table()->selectedItems().isEmpty());
    EXPECT_FALSE(selection_buttons_enabled());
    prompts.expect_drained_and_reset();

    // Removed behind the manager's back: the deletion fails and the table stays.
    select_row(0);
    // Nothing waits on the event loop between this removal and the click, so the row is still in
    // the table when the deletion is tried.
    QFile::remove(QDir(trusted_dir_path()).filePath(QStringLiteral("b.pem")));
    prompts.yes_no(true);
    QTest::mouseClick(window->delete_button(), Qt::LeftButton);
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[1].kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.calls[1].text, QStringLiteral("削除に失敗しました。"));
    EXPECT_EQ(labels(), QStringList{QStringLiteral("b")});
}

TEST_F(TrustedKeysWindowTest, OpenFolderRunsTheOpenerWithTheFolder) {
    KV_POSIX_ONLY("the opener here is a script on PATH; Windows always starts its own Explorer");
    add_key(QStringLiteral("a.pem"));
    const QString record = app.path(QStringLiteral("opened.txt"));
    // The script writes its first argument to the record file. printf '%s' adds no line feed, so
    // the content can be compared exactly with the folder path.
    use_opener_script("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\n");
    open();
    select_row(0);
    QTest::mouseClick(window->open_folder_button(), Qt::LeftButton);
    // Read straight after the click without waiting, so the script must have finished by the time
    // the click returns.
    EXPECT_EQ(QString::fromUtf8(read_bytes(record)), trusted_dir_path());
    EXPECT_TRUE(prompts.calls.empty());
}

TEST_F(TrustedKeysWindowTest, OpenFolderWithoutOpenerShowsError) {
    KV_POSIX_ONLY("the opener here is a script on PATH; Windows always starts its own Explorer");
    add_key(QStringLiteral("a.pem"));
    // An empty script leaves the folder on PATH without any opener.
    use_opener_script({});
    open();
    select_row(0);
    QTest::mouseClick(window->open_folder_button(), Qt::LeftButton);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].owner, window);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(prompts.calls[0].text, QStringLiteral("フォルダを開けませんでした。"));
}

TEST_F(TrustedKeysWindowTest, SideScrollBarMovesTheTable) {
    // Names run from k00 to k29, padded to two digits. 30 rows are more than the window of fixed
    // size can show, which gives the bar a range to move in.
    for (int i = 0; i < 30; ++i) add_key(QStringLiteral("k%1.pem").arg(i, 2, 10, QLatin1Char('0')));
    open();
    QCoreApplication::processEvents();  // the table lays its rows out from the event loop
    QScrollBar* bar = window->scroll_bar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // Checked in both directions: moving the bar scrolls the table, and scrolling the table moves
    // the bar back to 0.
    EXPECT_EQ(window->table()->verticalScrollBar()->value(), bar->maximum());
    window->table()->scrollToTop();
    EXPECT_EQ(bar->value(), 0);
}
