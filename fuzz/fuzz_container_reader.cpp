// A container file as the chain readers meet it, from a private folder: the xz or .lzma layer
// (or the WAV samples when the input starts like a RIFF file), the marker, the chain, and the
// index walk that decides whether the chain can be written back by copying blocks, and the
// health check that reads the whole file without a key.
#include "container/container_check.h"
#include "container/container_reader.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "platform/xz_stream.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::input(data, size);
    const bool wav = bytes.startsWith("RIFF");
    const QString path = fuzz::write_private_file(
        wav ? QStringLiteral("c.vqelwav") : QStringLiteral("c.vqel"), bytes);
    try {
        const Blockchain chain = read_container_chain(path, Work());
        chain.is_chain_valid();
    } catch (const Error&) {
    }
    // The health check without a key reads the same layers to their end; it reports, never throws
    // for what the file holds.
    check_container(path, nullptr, Work());
    if (!wav) {
        InputFile file(path);
        if (const auto blocks = xz_single_stream_blocks(file)) {
            qint64 file_at = 0, data_at = 0;
            for (const XzBlockRecord& b : *blocks) {
                // The records must describe the file: blocks in order, inside it.
                fuzz::require(b.file_offset >= file_at && b.total_size >= b.unpadded_size &&
                                  b.file_offset + b.total_size <= file.size(),
                              "a block record outside the file");
                fuzz::require(b.uncompressed_offset == data_at, "block records out of order");
                file_at = b.file_offset + b.total_size;
                data_at += b.uncompressed_size;
            }
        }
    }
    fuzz::clear_private_dir();
    return 0;
}
