#pragma once

#include <QByteArray>
#include <QString>

namespace kessvane {

// The payload of the password-mode container at `path`: a name ending in ".vqelwav" (exact
// case) through the audio transport decoding, any other name as one xz or .lzma stream.
// Failures propagate: Error when the file cannot be read, XzFormatError or XzTruncatedError
// from the xz decoder, InvalidDataError or Error from the WAV decoding.
QByteArray read_container_payload(const QString& path);

}  // namespace kessvane
