// An RSA-mode container as its reader meets it: the head (length field, wrapped key, nonce)
// read from a file in a private folder, the key unwrapped with the test key, and the sealed
// part opened streaming. The plaintext must appear only when the tag verifies; no temporary
// file may stay.
#include <QtEndian>

#include "fuzz_support.h"
#include "keys/rqel_file.h"
#include "keys/rsa_key.h"
#include "platform/crypto_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;

namespace {

EVP_PKEY* key() {
    static const PKey k = fuzz::test_private_key();
    return k.get();
}

// The fields lie where the length field says; a long wrapped key is read only in part.
void check_head(const RqelHead& head, QByteArrayView bytes) {
    if (!head.complete) return;
    const quint32 length = qFromBigEndian<quint32>(bytes.data());
    fuzz::require(head.wrapped.size() <= qint64{length} &&
                      head.wrapped == bytes.sliced(RQEL_LENGTH_SIZE, head.wrapped.size()),
                  "the wrapped key is not where the length field puts it");
    fuzz::require(head.nonce == bytes.sliced(RQEL_LENGTH_SIZE + length, GCM_NONCE_SIZE),
                  "the nonce is not where the length field puts it");
    fuzz::require(head.ciphertext_offset == RQEL_LENGTH_SIZE + length + GCM_NONCE_SIZE &&
                      head.ciphertext_offset + head.ciphertext_size + GCM_TAG_SIZE == bytes.size(),
                  "the ciphertext and tag do not end the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::input(data, size);
    const QString path = fuzz::write_private_file(QStringLiteral("x.rqel"), bytes);
    const QString output = fuzz::private_path(QStringLiteral("x"));
    bool opened = false;
    {
        InputFile file(path);
        const RqelHead head = read_rqel_head(file);
        check_head(head, bytes);
        try {
            const SecureBytes file_key = rsa_oaep_unwrap(key(), head.wrapped);
            open_rqel_file(file, head, file_key, output, Work());
            opened = true;
        } catch (const Error&) {
        }
    }
    QStringList expected{QStringLiteral("x.rqel")};
    if (opened) expected.prepend(QStringLiteral("x"));
    fuzz::require(fuzz::private_entries() == expected, "a file left behind or missing");
    fuzz::clear_private_dir();
    return 0;
}
