#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "platform/prompts.h"

namespace kessvane::bench {

using namespace kessvane::platform;

// Answers every file dialog with `path` and the key chooser with `item`; drops information
// and warning boxes; an error box ends the benchmark, which must not time a failure.
class BenchPrompts : public Prompts {
public:
    QString path;
    std::optional<int> item;

    void info(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString& text) override {
        throw std::runtime_error(text.toStdString());
    }
    bool ask_yes_no(QWidget*, const QString&, const QString&, DefaultAnswer) override {
        return false;
    }
    QString open_file(QWidget*, const QString&, const QString&) override { return path; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override {
        return path;
    }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, QChar) override {
        return std::nullopt;
    }
    std::optional<int> choose_item(QWidget*, const QString&, const QString&,
                                   const QStringList&) override {
        return item;
    }
};

}  // namespace kessvane::bench
