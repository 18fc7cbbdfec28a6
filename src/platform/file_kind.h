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

// The two forms of a password-mode container: one xz stream, or that stream inside the samples
// of a WAV file.
enum class ContainerForm { Xz, Wav };

// The form a container named `path` is read in: Wav for ".vqelwav" (any letter case), Xz for
// any other name (whose reader then says what the file is not).
ContainerForm container_form(const QString& path);

// The kind of file a container of this form is.
inline FileKind kind_of(ContainerForm form) {
    return form == ContainerForm::Wav ? FileKind::VqelWav : FileKind::Vqel;
}

}  // namespace kessvane::platform
