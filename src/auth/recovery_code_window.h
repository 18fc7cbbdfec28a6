#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kessvane::auth {

// The recovery code shown once: in a box of its own, never in a password field, selectable and
// with a button that copies it. The person confirms they stored it by typing back one group of
// it (chosen at random); only then does 保管しました close the box as accepted. Closing it
// otherwise asks first, since the code is not shown again.
class RecoveryCodeWindow : public QDialog {
public:
    RecoveryCodeWindow(const QString& code, QWidget* parent);
    ~RecoveryCodeWindow() override;

    int asked_group() const { return group_; }  // 1 to 11
    QLabel* code_label() const { return code_label_; }
    QLineEdit* check_edit() const { return check_; }
    QPushButton* stored_button() const { return stored_; }

    void reject() override;

private:
    QString code_;
    int group_ = 1;
    QLabel* code_label_ = nullptr;
    QLineEdit* check_ = nullptr;
    QPushButton* stored_ = nullptr;
};

// Shows `code` in a RecoveryCodeWindow over `parent` and waits; true once the person confirmed
// they stored it.
bool show_recovery_code(QWidget* parent, const QString& code);

}  // namespace kessvane::auth
