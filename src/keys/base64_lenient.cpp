#include "keys/base64_lenient.h"

namespace kessvane::keys {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<QByteArray> decode_base64_lenient(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group_pos = 0;  // data characters seen in the current group of four
    int pads = 0;       // "=" seen since the last data character
    unsigned int acc = 0;
    int acc_bits = 0;
    for (char c : text) {
        if (c == '=') {
            // "xx==" or "xxx=" closes the data; a stray "=" elsewhere is skipped.
            if (group_pos >= 2 && group_pos + ++pads >= 4) return out;
            continue;
        }
        const int v = sextet(c);
        if (v < 0) continue;
        pads = 0;
        acc = ((acc << 6) | static_cast<unsigned int>(v)) & 0xfff;
        acc_bits += 6;
        if (acc_bits >= 8) {
            acc_bits -= 8;
            out.append(static_cast<char>((acc >> acc_bits) & 0xff));
        }
        group_pos = (group_pos + 1) % 4;
    }
    if (group_pos != 0) return std::nullopt;
    return out;
}

}  // namespace kessvane::keys
