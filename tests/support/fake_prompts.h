#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "platform/prompts.h"

namespace kessvane::test {

using namespace kessvane::platform;

// One recorded call. `kind` is the method name ("info", "warning", "error", "ask_yes_no",
// "open_file", "save_file", "choose_folder", "ask_text", "choose_item"); `text` holds the
// box text, the file filter, or the prompt label.
struct PromptCall {
    QString kind;
    QWidget* owner = nullptr;
    QString title;
    QString text;
    QStringList items;  // choose_item only
    QChar mask;         // ask_text only: the mask character, null when the text shows
    DefaultAnswer default_answer = DefaultAnswer::Yes;  // ask_yes_no only: what Enter answers
};

// Records every call and answers questions from a queue the test fills.
// A question with no (or a mismatched) queued answer fails the test and is treated as
// cancelled. Boxes need no answer.
class FakePrompts : public Prompts {
public:
    using Answer = std::variant<bool, QString, std::optional<QString>, std::optional<int>>;

    // Queue answers in the order the questions will come.
    FakePrompts& yes_no(bool answer);
    FakePrompts& file(const QString& path);  // open_file, save_file, choose_folder; "" = cancel
    FakePrompts& text(std::optional<QString> answer);  // ask_text; nullopt = cancel
    FakePrompts& item(std::optional<int> index);       // choose_item; nullopt = cancel

    // Runs inside every call, before it answers (e.g. to change files while a box is open).
    std::function<void(const PromptCall&)> on_call;

    std::vector<PromptCall> calls;
    std::deque<Answer> answers;

    // Calls of one kind, in order.
    std::vector<PromptCall> of_kind(const QString& kind) const;
    // Fails the test when answers are left over; then clears calls and answers.
    void expect_drained_and_reset();

    void info(QWidget* owner, const QString& title, const QString& text) override;
    void warning(QWidget* owner, const QString& title, const QString& text) override;
    void error(QWidget* owner, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                    DefaultAnswer default_answer) override;
    QString open_file(QWidget* owner, const QString& title, const QString& filter) override;
    QString save_file(QWidget* owner, const QString& title, const QString& filter,
                      const QString& suggested_name) override;
    QString choose_folder(QWidget* owner, const QString& title) override;
    std::optional<QString> ask_text(QWidget* owner, const QString& title, const QString& label,
                                    QChar mask) override;
    std::optional<int> choose_item(QWidget* owner, const QString& title, const QString& label,
                                   const QStringList& items) override;

private:
    void record(PromptCall call);
    template <typename T>
    std::optional<T> next(const PromptCall& call);
};

}  // namespace kessvane::test
