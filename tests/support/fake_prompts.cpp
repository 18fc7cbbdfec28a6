/*
 * Keeps a log of message boxes and questions and answers the questions from one queue shared by
 * all question kinds. A test queues answers with the chained calls, runs the code under test,
 * inspects the log and ends with the drained check. Each prompt goes through record, which stores
 * the call and runs the hook; a question then takes its answer with next, whose type parameter
 * must match the queued alternative.
 */
#include "fake_prompts.h"

#include <gtest/gtest.h>

namespace kessvane::test {

using namespace kessvane::platform;

FakePrompts& FakePrompts::yes_no(bool answer) {
    answers.emplace_back(answer);
    return *this;
}

FakePrompts& FakePrompts::file(const QString& path) {
    // Stored as a plain QString, a different alternative from the optional one text() stores, so
    // ask_text cannot take a file answer.
    answers.emplace_back(path);
    return *this;
}

FakePrompts& FakePrompts::text(std::optional<QString> answer) {
    answers.emplace_back(std::move(answer));
    return *this;
}

FakePrompts& FakePrompts::item(std::optional<int> index) {
    answers.emplace_back(index);
    return *this;
}

std::vector<PromptCall> FakePrompts::of_kind(const QString& kind) const {
    std::vector<PromptCall> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

void FakePrompts::expect_drained_and_reset() {
    // EXPECT lets the function go on after a failure, so both lists are cleared either way. The
    // `on_call` hook stays set.
    EXPECT_TRUE(answers.empty()) << answers.size() << " queued answer(s) were never asked for";
    answers.clear();
    calls.clear();
}

void FakePrompts::record(PromptCall call) {
    // Stored first, so the hook already finds this call in `calls`. Questions take their answer
    // after this returns, so the hook may still queue it.
    calls.push_back(call);
    if (on_call) on_call(calls.back());
}

template <typename T>
std::optional<T> FakePrompts::next(const PromptCall& call) {
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected " << call.kind.toStdString() << ": "
                      << call.title.toStdString() << " / " << call.text.toStdString();
        return std::nullopt;
    }
    Answer a = answers.front();
    // Removed before the type check, so a mismatched answer is used up and the next question gets
    // the one after it.
    answers.pop_front();
    if (!std::holds_alternative<T>(a)) {
        ADD_FAILURE() << "queued answer has the wrong type for " << call.kind.toStdString() << ": "
                      << call.title.toStdString();
        return std::nullopt;
    }
    return std::get<T>(a);
}

void FakePrompts::info(QWidget* owner, const QString& title, const QString& text) {
    record({QStringLiteral("info"), owner, title, text, {}, QChar()});
}

void FakePrompts::warning(QWidget* owner, const QString& title, const QString& text) {
    record({QStringLiteral("warning"), owner, title, text, {}, QChar()});
}

void FakePrompts::error(QWidget* owner, const QString& title, const QString& text) {
    record({QStringLiteral("error"), owner, title, text, {}, QChar()});
}

bool FakePrompts::ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                             DefaultAnswer default_answer) {
    PromptCall call{QStringLiteral("ask_yes_no"), owner, title, text, {}, QChar(), default_answer};
    record(call);
    // The default button is recorded but has no effect here; a question that fails the test counts
    // as No.
    return next<bool>(call).value_or(false);
}

QString FakePrompts::open_file(QWidget* owner, const QString& title, const QString& filter) {
    PromptCall call{QStringLiteral("open_file"), owner, title, filter, {}, QChar()};
    record(call);
    return next<QString>(call).value_or(QString());
}

QString FakePrompts::save_file(QWidget* owner, const QString& title, const QString& filter,
                               const QString& suggested_name) {
    PromptCall call{QStringLiteral("save_file"), owner, title, filter, {suggested_name}, QChar()};
    record(call);
    return next<QString>(call).value_or(QString());
}

QString FakePrompts::choose_folder(QWidget* owner, const QString& title) {
    PromptCall call{QStringLiteral("choose_folder"), owner, title, {}, {}, QChar()};
    record(call);
    return next<QString>(call).value_or(QString());
}

std::optional<QString> FakePrompts::ask_text(QWidget* owner, const QString& title,
                                             const QString& label, QChar mask) {
    PromptCall call{QStringLiteral("ask_text"), owner, title, label, {}, mask};
    record(call);
    // Two layers: the outer optional is empty when next() failed, the inner one when the test
    // queued a cancel. Both end as nullopt.
    return next<std::optional<QString>>(call).value_or(std::nullopt);
}

std::optional<int> FakePrompts::choose_item(QWidget* owner, const QString& title,
                                            const QString& label, const QStringList& items) {
    PromptCall call{QStringLiteral("choose_item"), owner, title, label, items, QChar()};
    record(call);
    return next<std::optional<int>>(call).value_or(std::nullopt);
}

}  // namespace kessvane::test
