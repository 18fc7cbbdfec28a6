// A detached signature file (.sig) as verification reads it: the lenient Base64 decoder, then
// the check against a known key and file. Only the one true signature may verify. Also: any
// bytes written as Base64 with line breaks decode back to themselves.
#include "fuzz_support.h"
#include "keys/base64_lenient.h"
#include "keys/rsa_key.h"
#include "keys/rsa_signer.h"
#include "keys/signature_verification.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;

namespace {

struct Known {
    QString file;
    QString key_file;
    QByteArray signature;
};

// A signed file and its key file in the private folder, made once.
const Known& known() {
    static const Known k = [] {
        const QByteArray content("a file that was signed\n");
        Known made;
        made.file = fuzz::write_private_file(QStringLiteral("signed.txt"), content);
        made.key_file =
            fuzz::write_private_file(QStringLiteral("signer.pem"), fuzz::test_public_key_pem());
        made.signature = rsa_sign_sha256(fuzz::test_private_key().get(), sha256(content));
        return made;
    }();
    return k;
}

void base64_comes_back(QByteArrayView raw) {
    QByteArray text = raw.toByteArray().toBase64();
    for (qsizetype at = 64; at < text.size(); at += 66) text.insert(at, "\r\n");
    const std::optional<QByteArray> back = decode_base64_lenient(text);
    fuzz::require(back && *back == raw, "wrapped Base64 decodes to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::input(data, size);
    const Known& k = known();
    fuzz::write_private_file(QStringLiteral("signed.txt.sig"), bytes);

    const std::optional<QByteArray> decoded = decode_base64_lenient(bytes.toByteArray());
    MemoryStore store;
    fuzz::SilentPrompts prompts;
    Context ctx{prompts, store};
    const bool verified = verify_file_signature(ctx, k.file, k.key_file, nullptr, false);
    fuzz::require(verified == (decoded && *decoded == k.signature),
                  "verification disagrees with the true signature");
    fuzz::require(prompts.boxes.size() == 1, "verification did not end in exactly one box");

    base64_comes_back(bytes);
    return 0;
}
