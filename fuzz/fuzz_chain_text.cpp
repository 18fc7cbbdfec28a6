// The chain text as it follows the marker: UTF-8, the JSON array, every block's members and
// timestamp, the block count cap, and the validity check over what was read.
#include "container/blockchain.h"
#include "fuzz_support.h"
#include "platform/errors.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Blockchain chain;
    try {
        chain = chain_of_text(fuzz::input(data, size));
    } catch (const InvalidDataError&) {
        return 0;
    }
    const bool valid = chain.is_chain_valid();
    // What was read, written and read again, is written the same way and judged the same.
    const QString text = chain.to_json();
    Blockchain again;
    try {
        again = chain_of_text(text.toUtf8());
    } catch (const InvalidDataError&) {
        fuzz::fail("a chain written by to_json cannot be read back");
    }
    fuzz::require(again.to_json() == text, "a chain read back is written differently");
    fuzz::require(again.is_chain_valid() == valid, "a chain read back is judged differently");
    return 0;
}
