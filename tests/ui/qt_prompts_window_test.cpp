/*
 * Tests the prompts by opening real modal dialogs and answering them from inside. A prompt call
 * blocks until its dialog closes, so a test first arms a timer through when_open and only then
 * makes the call; the timer fires in the dialog's own event loop, inspects the dialog and closes
 * it. The expectations on what was noted follow once the call has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "support/test_env.h"
#include "ui/qt_prompts.h"
#include "ui/qt_prompts_internal.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::ui;
using namespace kessvane::test;

namespace {

// Runs `act` on the next modal dialog once it is open (the call that opens it blocks).
template <typename Dialog>
void when_open(std::function<void(Dialog*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Null while no modal widget is open and also when it is of another type; the timer then
        // simply tries again 10 ms later.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Stopped before the action, so a nested event loop cannot run it twice. The timer is
        // deleted later because deleting it here would destroy the lambda that is still running.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start(10);
}

// Notes where a file dialog started, then answers it with `answer`.
void answer_file_dialog(QString* started_in, const QString& answer) {
    // The answer is copied, but the place for the start folder is held as a pointer and must
    // outlive the dialog.
    when_open<QFileDialog>([started_in, answer](QFileDialog* dialog) {
        *started_in = dialog->directory().absolutePath();
        // The steps below drive Qt's own dialog widget, so the prompts must not use the platform's
        // native one.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // A folder chooser answers with the folder it shows; picking it in the list instead
        // would race with the dialog's file system model, which fills in the background.
        if (QFileInfo(answer).isDir())
            dialog->setDirectory(answer);
        else
            dialog->selectFile(answer);
        // The call is virtual, so QFileDialog's own accept still runs and checks the selection.
        static_cast<QDialog*>(dialog)->accept();  // public as a QDialog
    });
}

}  // namespace

// A file name may contain markup, so the text must be shown letter by letter, with no tags
// rendered or links made, in message and question boxes alike.
TEST(QtPromptsBoxes, TextIsPlainAndDestructiveQuestionsDefaultToNo) {
    const QString text = QStringLiteral("<b>売上.xlsx</b><img src=x>\n<a href=\"https://x\">x</a>");
    for (auto icon : {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical}) {
        const auto box = make_message_box(nullptr, icon, QStringLiteral("題"), text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->icon(), icon);
    }
    const struct {
        DefaultAnswer answer;
        QMessageBox::StandardButton button;
    } cases[] = {{DefaultAnswer::No, QMessageBox::No}, {DefaultAnswer::Yes, QMessageBox::Yes}};
    // The default button follows the requested answer, while Escape means No in both cases, even
    // where Yes is the default.
    for (const auto& c : cases) {
        const auto box = make_question_box(nullptr, QStringLiteral("削除確認"), text, c.answer);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(c.button));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
    }
}

// Enter is sent to the box itself and not to a button, so it is the box's default button that
// gives the answer.
TEST(QtPromptsBoxes, EnterOnAQuestionThatDefaultsToNoAnswersNo) {
    QtPrompts prompts;
    when_open<QMessageBox>([](QMessageBox* box) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
    });
    EXPECT_FALSE(prompts.ask_yes_no(nullptr, QStringLiteral("削除確認"), QStringLiteral("消す？"),
                                    DefaultAnswer::No));
}

// The steps share one QtPrompts and depend on their order: the dialogs start in the current
// folder, then a, b and c, each being where the one before was answered. The last is cancelled and
// must return an empty string.
TEST(QtPromptsFileDialogs, EachStartsWhereThePreviousOneEnded) {
    TempAppData env;
    const QString a = env.path(QStringLiteral("書類"));
    const QString b = env.path(QStringLiteral("出力"));
    const QString c = env.path(QStringLiteral("鍵"));
    for (const QString& d : {a, b, c}) ASSERT_TRUE(QDir().mkpath(d));
    // The file to open has to exist before the dialog can accept it; out.pem is only a save target
    // and is never created.
    write_bytes(QDir(a).filePath(QStringLiteral("入力.txt")), "x");
    QtPrompts prompts;
    QString started;

    answer_file_dialog(&started, QDir(a).filePath(QStringLiteral("入力.txt")));
    EXPECT_EQ(prompts.open_file(nullptr, QStringLiteral("開く"), QString()),
              QDir(a).filePath(QStringLiteral("入力.txt")));
    EXPECT_EQ(started, QDir::currentPath());  // nothing chosen yet in this run

    answer_file_dialog(&started, QDir(b).filePath(QStringLiteral("out.pem")));
    EXPECT_EQ(
        prompts.save_file(nullptr, QStringLiteral("保存"), QString(), QStringLiteral("out.pem")),
        QDir(b).filePath(QStringLiteral("out.pem")));
    EXPECT_EQ(started, a) << started.toStdString();

    answer_file_dialog(&started, c);
    EXPECT_EQ(prompts.choose_folder(nullptr, QStringLiteral("フォルダ")), c);
    EXPECT_EQ(started, b) << started.toStdString();

    when_open<QFileDialog>([&started](QFileDialog* dialog) {
        started = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_EQ(prompts.open_file(nullptr, QStringLiteral("開く"), QString()), QString());
    EXPECT_EQ(started, c) << started.toStdString();
}

// A bare name is joined to the start folder, or stays as it is when there is none. A name with its
// own absolute path wins over the start folder, and an empty name leaves just the folder.
TEST(QtPromptsFileDialogs, SaveStartPathKeepsASuggestedFolder) {
    EXPECT_EQ(save_start_path(QString(), QStringLiteral("a.pem")), QStringLiteral("a.pem"));
    EXPECT_EQ(save_start_path(QStringLiteral("/d"), QStringLiteral("a.pem")),
              QStringLiteral("/d/a.pem"));
    EXPECT_EQ(save_start_path(QStringLiteral("/d"), QStringLiteral("/e/a.pem")),
              QStringLiteral("/e/a.pem"));
    EXPECT_EQ(save_start_path(QStringLiteral("/d"), QString()), QStringLiteral("/d"));
}

TEST(QtPromptsText, PromptIsWideEnoughForItsTitleAndTheTitleBarButtons) {
    QtPrompts prompts;
    const QString title = QStringLiteral("マスターパスワード入力");
    int width = 0;
    int title_width = 0;
    // Capturing by reference works because ask_text returns only after this has run, while the
    // locals are still alive.
    when_open<QInputDialog>([&](QInputDialog* dialog) {
        width = dialog->width();
        QFont bold = dialog->font();
        // Measured in bold, the wider case, since a title bar may draw its text that way.
        bold.setBold(true);
        title_width = QFontMetrics(bold).horizontalAdvance(title);
        dialog->reject();
    });
    // Rejecting the dialog must give no value at all, which a caller can tell from an empty text.
    EXPECT_EQ(prompts.ask_text(nullptr, title, QStringLiteral("Please Master Password >>"), u'*'),
              std::nullopt);
    // Room for the title beside the window manager's icon and three buttons.
    EXPECT_GE(width, title_width + 3 * 24 + 24);
}
