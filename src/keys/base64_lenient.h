#pragma once

#include <QByteArray>
#include <optional>

namespace kessvane::keys {

// Decodes standard Base64 the forgiving way: bytes outside the alphabet (line breaks, spaces)
// are skipped, and decoding ends at the padding that completes a group. Nothing when the
// data characters cannot form whole groups (one left over, or two or three without padding).
std::optional<QByteArray> decode_base64_lenient(const QByteArray& text);

}  // namespace kessvane::keys
