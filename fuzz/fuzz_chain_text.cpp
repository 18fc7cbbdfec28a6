// The chain text as it follows the marker: UTF-8, the JSON array, every block's members and
// timestamp, the block count cap, the validity check over what was read, and the seals.
#include "container/blockchain.h"
#include "container/chain_seal.h"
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
    // Seals: one state per block; a seal that reads is written back as the same text; a
    // key-less reader and a reader with some key both judge without failing.
    const QString digest(64, u'0');
    const SealReport report = inspect_seals(chain, digest, nullptr);
    fuzz::require(report.blocks.size() == chain.chain.size(), "a block has no seal state");
    const SecureBytes key(32);
    inspect_seals(chain, digest, nullptr, &key);
    for (const Block& block : chain.chain) {
        if (const auto seal = ChainSeal::parse(block.seal))
            fuzz::require(seal->text() == block.seal, "a seal reads back as another text");
    }
    return 0;
}
