#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>

namespace kessvane::container {

// Streams through all but the last `keep` bytes seen so far: `held` keeps that tail, which may
// still turn out to be something else (the start of a marker, a tag), and `pass_on` gets
// everything before it in order, as two pieces (the held bytes first, either may be empty).
template <typename PassOn>
void pass_all_but_tail(QByteArray& held, QByteArrayView bytes, qsizetype keep, PassOn&& pass_on) {
    const qsizetype total = held.size() + bytes.size();
    if (total <= keep) {
        held.append(bytes);
        return;
    }
    const qsizetype out = total - keep;
    const qsizetype from_held = std::min(held.size(), out);
    pass_on(QByteArrayView(held).first(from_held));
    const qsizetype from_bytes = out - from_held;
    pass_on(bytes.first(from_bytes));
    held = held.sliced(from_held) + bytes.sliced(from_bytes).toByteArray();
}

}  // namespace kessvane::container
