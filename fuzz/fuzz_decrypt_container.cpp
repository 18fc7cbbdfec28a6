// A whole decryption with a fixed password, in a private folder: the payload read streaming,
// the part opened (the key derived as soon as salt and nonce are in), the chain read, the
// plaintext committed only after the tag verifies, and the chain written back. Afterwards the
// folder must hold the container (untouched unless the decryption succeeded), the plaintext
// only on success, and no temporary file (the application's data folder aside).
#include "container/container_core.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;

namespace {

// The seeds are sealed with it (and so are the independent fixtures with a .vqel name).
constexpr char PASSWORD[] = "correct horse";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::input(data, size);
    const bool wav = bytes.startsWith("RIFF");
    const QString name = wav ? QStringLiteral("c.vqelwav") : QStringLiteral("c.vqel");
    const QString path = fuzz::write_private_file(name, bytes);

    DecryptOutcome outcome = DecryptOutcome::InvalidFormat;
    try {
        outcome = decrypt_container(path, QByteArray(PASSWORD), QString(), Work()).outcome;
    } catch (const Error&) {
        // Not an xz stream, ended early, damaged: refused, which is all that is asked.
    }
    QStringList expected{name};
    if (outcome == DecryptOutcome::Decrypted) {
        expected.append(QStringLiteral("c_decrypted"));
    } else {
        fuzz::require(read_file(path) == bytes, "a refused container was changed");
    }
    // The application's own data folder (APPDATA is the private folder) may hold the record of
    // the chains written: it is no file beside the container.
    QStringList entries = fuzz::private_entries();
    entries.removeAll(QStringLiteral("Kessvane"));
    fuzz::require(entries == expected, "a file left behind or missing");
    fuzz::clear_private_dir();
    return 0;
}
