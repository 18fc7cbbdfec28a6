/*
 * Checks what a user sees of Qt itself: the words on standard buttons and in the file dialog once
 * the Japanese translator is installed, and where a message box owned by the hidden owner appears.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "shell/toolkit_language.h"
#include "ui/hidden_owner.h"
#include "ui/qt_prompts_internal.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::ui;
using namespace kessvane::shell;

// Qt's own words in Japanese, as the rest of the program, whatever the system's language.
TEST(ToolkitTexts, StandardButtonsAndFileDialogSpeakJapanese) {
    const auto translator = install_toolkit_japanese();
    ASSERT_NE(translator, nullptr) << "Qt's Japanese translation (qtbase_ja) is not installed";
    const auto box = make_question_box(nullptr, QStringLiteral("削除確認"), QStringLiteral("x"),
                                       DefaultAnswer::No);
    // startsWith leaves room for what Qt may put after the word, such as a "(&Y)" shortcut.
    EXPECT_TRUE(box->button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")))
        << box->button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(box->button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")))
        << box->button(QMessageBox::No)->text().toStdString();
    // translate() hands back the source text when it finds no translation, so a result that
    // differs proves a hit. The strings must match Qt's own exactly, ampersands included.
    for (const char* source : {"Look in:", "File &name:", "&Open", "Save As"}) {
        EXPECT_NE(QCoreApplication::translate("QFileDialog", source), QString::fromUtf8(source))
            << source;
    }
    // The type column of the file dialog, which Qt's own translation leaves in English.
    EXPECT_EQ(
        QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
        QStringLiteral("フォルダー"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "%1 File")
                  .arg(QStringLiteral("txt")),
              QStringLiteral("txt ファイル"));
}

TEST(HiddenOwnerPlacement, BoxesItOwnsAreCentredOnTheScreen) {
    HiddenOwner owner(QStringLiteral("Kessvane"), QSize(400, 200));
    const auto box = make_message_box(owner.get(), QMessageBox::Information, QStringLiteral("情報"),
                                      QStringLiteral("中央に出ます"));
    box->show();
    // Lets the pending show and move events run, so that the geometry read below is the final one.
    QCoreApplication::processEvents();
    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint box_centre = box->frameGeometry().center();
    // manhattanLength adds both offsets: 2 across and 2 down still passes, 3 and 2 does not.
    EXPECT_LE((box_centre - screen_centre).manhattanLength(), 4)
        << box_centre.x() << "," << box_centre.y();
}
