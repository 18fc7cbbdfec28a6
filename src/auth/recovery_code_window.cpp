/*
 * Puts a recovery code on screen and lets the dialog be accepted only once the person has typed
 * back one randomly chosen group of it. The constructor builds the widgets and ties the check
 * field to the confirming button. That button leads to accept(), while Escape or the close box
 * leads to reject(), which asks before giving up. show_recovery_code() runs the dialog modally and
 * turns the two endings into true or false.
 */
#include "auth/recovery_code_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "platform/secure_bytes.h"
#include "ui/theme.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

// Must match the number of groups in the code: the asked group is drawn from this constant, not
// counted from the code.
constexpr int GROUPS = 11;

// A group as a person may type it back: small letters, O for 0, I or L for 1.
QString loose(QString text) {
    text = text.trimmed().toUpper();
    text.replace(u'O', u'0');
    text.replace(u'I', u'1');
    text.replace(u'L', u'1');
    return text;
}

}  // namespace

RecoveryCodeWindow::RecoveryCodeWindow(const QString& code, QWidget* parent)
    : QDialog(parent), code_(code), group_(QRandomGenerator::global()->bounded(GROUPS) + 1) {
    setObjectName(u"recoveryCodeWindow"_s);
    setWindowTitle(u"回復コード"_s);
    ui::set_window_icon(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(
        u"この回復コードを紙に書き写し、キーとは別の安全な場所に保管してください。\n"
        u"キーをすべてなくしても、このコードをパスワードとして入力すればファイルを開けます。\n"
        u"記号「-」も含め、表示のとおりに入力してください。このコードが表示されるのは今回だけです。"_s,
        this));
    code_label_ = new QLabel(code_, this);
    code_label_->setObjectName(u"recoveryCode"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 1.3);
    code_label_->setFont(mono);
    code_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(code_label_);

    auto* copy = new QPushButton(u"コピー"_s, this);
    copy->setObjectName(u"copyRecoveryCode"_s);
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(code_); });
    auto* copy_row = new QHBoxLayout;
    copy_row->addStretch(1);
    copy_row->addWidget(copy);
    layout->addLayout(copy_row);

    layout->addWidget(new QLabel(
        u"控えたことを確かめるため、左から %1 組目の 5 文字を入力してください:"_s.arg(group_),
        this));
    check_ = new QLineEdit(this);
    check_->setObjectName(u"recoveryCodeCheck"_s);
    // Eight leaves room for stray spaces around the five characters, which loose() trims.
    check_->setMaxLength(8);
    layout->addWidget(check_);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    stored_ = new QPushButton(u"保管しました"_s, this);
    stored_->setObjectName(u"recoveryCodeStored"_s);
    stored_->setEnabled(false);
    stored_->setDefault(true);
    row->addWidget(stored_);
    layout->addLayout(row);
    // group_ counts from 1 and the list from 0: bounded(11) gives 0 to 10, so group_ 11 reads
    // index 10.
    const QString expected = code_.split(u'-').value(group_ - 1);
    // Runs on each edit, so spoiling a right answer disables the button again.
    connect(check_, &QLineEdit::textChanged, this, [this, expected](const QString& typed) {
        stored_->setEnabled(loose(typed) == expected);
    });
    connect(stored_, &QPushButton::clicked, this, &QDialog::accept);
}

RecoveryCodeWindow::~RecoveryCodeWindow() {
    platform::wipe(code_);
}

void RecoveryCodeWindow::reject() {
    const auto answer = QMessageBox::question(
        this, windowTitle(),
        u"回復コードを控えずに閉じますか？\nこの操作は取り消され、何も変わりません。"_s,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) QDialog::reject();
}

bool show_recovery_code(QWidget* parent, const QString& code) {
    RecoveryCodeWindow window(code, parent);
    return window.exec() == QDialog::Accepted;
}

}  // namespace kessvane::auth
