#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace kessvane::platform {

// Base of every failure we raise; what() carries the text the user may see (UTF-8).
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Not an xz or .lzma stream at all.
class XzFormatError : public Error {
public:
    using Error::Error;
};

// An xz/.lzma stream that ends before its end marker (an empty input included).
class XzTruncatedError : public Error {
public:
    using Error::Error;
};

// An xz/.lzma stream whose data is damaged (a failed check, an impossible value).
class XzDataError : public Error {
public:
    using Error::Error;
};

// A parse or signature check that failed on data we were given.
class InvalidDataError : public Error {
public:
    using Error::Error;
};

// A file could not be read or written (the message names the file and the reason).
class FileError : public Error {
public:
    using Error::Error;
};

// A file found by a walk is no longer the file at its name (a link, another file, or a link on
// the way to it has taken its place): it is passed over with this reason, never worked on.
class ReplacedSinceWalkError : public FileError {
public:
    using FileError::FileError;
};

// The operating system's credential store could not be reached or refused the request.
class CredentialStoreError : public Error {
public:
    using Error::Error;
};

// Message text of any exception, for boxes and error-stream lines.
inline QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace kessvane::platform
