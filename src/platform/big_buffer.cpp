/*
 * Allocates uninitialised buffers and, on Linux, asks for huge pages behind them.
 */
#include "platform/big_buffer.h"

#include <QtGlobal>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kessvane::platform {

void advise_huge_pages(QByteArray& buffer) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Start rounded up, end rounded down, so only whole 2 MiB pages inside the buffer are advised:
    // 5 MiB starting at 1 MiB gives 2 to 6 MiB. A buffer holding no whole page is skipped.
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last =
        (begin + static_cast<std::uintptr_t>(buffer.size())) & ~(HUGE_PAGE - 1);
    // Only advice: where the system declines, nothing changes.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(buffer);
#endif
}

QByteArray big_buffer(qsizetype size) {
    QByteArray buffer(size, Qt::Uninitialized);
    advise_huge_pages(buffer);
    return buffer;
}

}  // namespace kessvane::platform
