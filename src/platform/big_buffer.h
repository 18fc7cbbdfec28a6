#pragma once

#include <QByteArray>

namespace kessvane::platform {

// An uninitialised buffer of `size` bytes for whole-file work. Large buffers are advised
// onto huge pages: on a fresh 256 MiB buffer, faulting in 4 KiB pages one by one costs
// more than the cipher itself.
QByteArray big_buffer(qsizetype size);

// The same advice for a buffer that already exists and has not been written yet.
void advise_huge_pages(QByteArray& buffer);

}  // namespace kessvane::platform
