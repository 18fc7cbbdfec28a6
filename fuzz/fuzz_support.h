#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "platform/credential_store.h"
#include "platform/pkey.h"
#include "platform/prompts.h"

namespace kessvane::fuzz {

using namespace kessvane::platform;

// The bytes libFuzzer hands to a target.
inline QByteArrayView input(const uint8_t* data, size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A folder of this process's own, made before the first input (under $KV_FUZZ_TMP, else
// /dev/shm where it exists, so that the atomic writers' flushes cost nothing) and removed when
// the process exits. APPDATA points into it, so that nothing a target calls reaches the user's
// own data folder.
const QString& private_dir();
// `name` inside the private folder.
QString private_path(const QString& name);
// Writes `bytes` to `name` in the private folder and returns its path.
QString write_private_file(const QString& name, QByteArrayView bytes);
// The names in the private folder, hidden ones included, in code-point order.
QStringList private_entries();
// Empties the private folder (the folder itself stays).
void clear_private_dir();

// A broken promise of the code under test: prints `what` and aborts, which libFuzzer
// reports as a crash with the input that caused it.
[[noreturn]] void fail(const char* what);
inline void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Answers every question with "no" or "cancel" and remembers the boxes it was shown, so that
// the functions that report in boxes can run unattended.
class SilentPrompts : public Prompts {
public:
    void info(QWidget*, const QString& title, const QString&) override { boxes << title; }
    void warning(QWidget*, const QString& title, const QString&) override { boxes << title; }
    void error(QWidget*, const QString& title, const QString&) override { boxes << title; }
    bool ask_yes_no(QWidget*, const QString&, const QString&, DefaultAnswer) override {
        return false;
    }
    QString open_file(QWidget*, const QString&, const QString&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, QChar) override {
        return std::nullopt;
    }
    std::optional<int> choose_item(QWidget*, const QString&, const QString&,
                                   const QStringList&) override {
        return std::nullopt;
    }

    QStringList boxes;  // titles, in order
};

// The key of test_key.h.
PKey test_private_key();
QByteArray test_public_key_pem();

}  // namespace kessvane::fuzz
