// Timestamps as the chain stores them: any text, read as UTF-8.
#include "container/timestamp.h"
#include "fuzz_support.h"
#include "platform/errors.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::input(data, size));
    Timestamp t;
    try {
        t = Timestamp::parse(text);
    } catch (const InvalidDataError&) {
        return 0;
    }
    // The canonical text reads back as the same point in the same offset.
    const QString canonical = t.text();
    try {
        fuzz::require(Timestamp::parse(canonical) == t, "canonical text reads back differently");
    } catch (const InvalidDataError&) {
        fuzz::fail("the canonical text of a timestamp is refused");
    }
    return 0;
}
