#include "container/container_reader.h"

#include "container/container_format.h"
#include "container/wavencode.h"
#include "platform/files.h"
#include "platform/xz.h"

namespace kessvane {

QByteArray read_container_payload(const QString& path) {
    if (is_wav_container(path)) return wav_bytes_to_binary(read_file(path));
    return xz_decompress(read_file(path));
}

}  // namespace kessvane
