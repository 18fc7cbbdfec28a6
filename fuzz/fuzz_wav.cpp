// The WAV form: the chunk walk that finds the samples (fmt before data, odd sizes padded,
// sizes that claim more than the file holds), then the streaming reader that turns the
// samples back into the xz stream. Also: any bytes carried in a WAV file come back out.
#include <cstring>

#include "container/container_reader.h"
#include "container/wavencode.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/work.h"
#include "support/whole_buffer_wav.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

WavSamples sample_range_in_memory(QByteArrayView wav) {
    return wav_sample_range(wav.size(), [wav](qint64 at, char* into, qint64 n) {
        if (at < 0 || n < 0 || at > wav.size() || n > wav.size() - at) return false;
        std::memcpy(into, wav.data() + at, static_cast<size_t>(n));
        return true;
    });
}

void carried_bytes_come_back(QByteArrayView xz) {
    const QByteArray wav = xz_to_wav_bytes(xz);
    const WavSamples range = sample_range_in_memory(wav);
    fuzz::require(range.offset == WAV_HEADER_SIZE && range.length == 2 * xz.size(),
                  "our own WAV header is read differently");
    QByteArray back(xz.size(), Qt::Uninitialized);
    samples_to_xz_bytes(QByteArrayView(wav).sliced(range.offset), back.data());
    fuzz::require(back == xz, "bytes carried in a WAV file come back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::input(data, size);
    try {
        const WavSamples range = sample_range_in_memory(bytes);
        fuzz::require(
            range.offset >= 0 && range.length >= 0 && range.offset + range.length <= bytes.size(),
            "samples outside the file");
    } catch (const InvalidDataError&) {
    }
    const QString path = fuzz::write_private_file(QStringLiteral("c.vqelwav"), bytes);
    try {
        read_container_chain(path, Work());
    } catch (const Error&) {
    }
    fuzz::clear_private_dir();
    carried_bytes_come_back(bytes);
    return 0;
}
