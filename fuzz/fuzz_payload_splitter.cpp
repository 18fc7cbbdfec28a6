// The marker search over a payload that arrives in pieces: the first bytes choose the piece
// sizes, the rest is the payload. Whatever the cut, the split must be the one a search over
// the whole payload finds.
#include "container/blockchain.h"
#include "container/payload_stream.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "support/whole_buffer_container.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

// Piece sizes 1 to 64 from the first (up to) eight bytes; the last one repeats.
constexpr qsizetype CUTS = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView all = fuzz::input(data, size);
    const qsizetype cuts = std::min(CUTS, all.size());
    const QByteArrayView sizes = all.first(cuts);
    const QByteArrayView payload = all.sliced(cuts);

    QByteArray part;
    PayloadSplitter splitter([&part](QByteArrayView bytes) {
        fuzz::require(!bytes.isEmpty(), "an empty piece of the encrypted part");
        part.append(bytes);
    });
    qsizetype at = 0;
    for (qsizetype i = 0; at < payload.size(); ++i) {
        const qsizetype n = sizes.isEmpty()
                                ? payload.size()
                                : 1 + static_cast<unsigned char>(sizes[std::min(i, cuts - 1)]) % 64;
        const QByteArrayView piece = payload.sliced(at, std::min(n, payload.size() - at));
        try {
            splitter.feed(piece);
        } catch (const InvalidDataError&) {
            fuzz::fail("a chain text under the cap was refused");
        }
        at += piece.size();
    }

    const QByteArray whole = payload.toByteArray();
    const qsizetype marker = find_blockchain_header(whole);
    fuzz::require(splitter.found() == (marker >= 0), "marker found in pieces but not whole");
    if (marker < 0) {
        // All but the bytes that may still begin a marker have gone out as part.
        fuzz::require(whole.startsWith(part), "part bytes differ from the payload");
        fuzz::require(whole.size() - part.size() < BLOCKCHAIN_HEADER_SIZE,
                      "more than a marker's length held back");
        return 0;
    }
    fuzz::require(splitter.marker_at() == marker, "marker found at another offset");
    fuzz::require(part == whole.first(marker), "part bytes differ from the payload");
    fuzz::require(splitter.chain_text() == whole.sliced(marker + BLOCKCHAIN_HEADER_SIZE),
                  "chain text differs from the payload");
    return 0;
}
