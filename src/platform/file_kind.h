#pragma once

#include <QString>

namespace kessvane::platform {

// What a file is, as its name says: the one place that reads a suffix. Every suffix counts in
// any letter case ("X.VQELWAV" is the sound form, "X.VQEL" a container like "x.vqel").
enum class FileKind {
    Plain,     // anything else: a file to encrypt or sign
    Vqel,      // password-mode container, xz form
    VqelWav,   // password-mode container, WAV form
    Rqel,      // RSA-mode container
    Signature  // detached signature (".sig")
};

FileKind file_kind(const QString& path);

// The suffix a kind ends with, as this program writes it (lower case); empty for Plain.
QString kind_suffix(FileKind kind);

// True for both forms of the password-mode container.
inline bool is_password_container(FileKind kind) {
    return kind == FileKind::Vqel || kind == FileKind::VqelWav;
}

}  // namespace kessvane::platform
