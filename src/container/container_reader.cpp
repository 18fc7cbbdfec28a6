#include "container/container_reader.h"

#include "container/container_format.h"
#include "container/payload_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane {

Blockchain read_container_chain(const QString& path, const Work& work) {
    InputFile file(path);
    PayloadSplitter splitter([](QByteArrayView) {});
    read_payload(file, is_wav_container(path), work,
                 [&splitter](QByteArrayView bytes) { splitter.feed(bytes); });
    if (!splitter.found()) {
        throw ChainError(
            QStringLiteral("ブロックチェーンデータが不正です: 区切りが見つかりません"));
    }
    try {
        return chain_of_text(splitter.chain_text());
    } catch (const InvalidDataError& e) {
        throw ChainError(e.message());
    }
}

}  // namespace kessvane
