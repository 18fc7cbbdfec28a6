/*
 * Seals and opens one container by joining the streaming container code to the RSA key unwrap,
 * without any dialog. Sealing is one call, optionally followed by reading the written container
 * back through the same seal. Opening runs in a fixed order: the head supplies the wrapped key,
 * the private key turns that into the file key, and the file key opens the rest. Failures that the
 * result types name come back as outcomes; other errors pass to the caller as exceptions.
 */
#include "keys/rsa_core.h"

#include "keys/rqel_file.h"
#include "keys/rsa_key.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::keys {

QString rqel_path_for(const QString& source) {
    return source + platform::kind_suffix(platform::FileKind::Rqel);
}

// The suffix is cut by length, so its letter case does not matter: "a.txt.RQEL" gives "a.txt",
// while "a.bin" gives "a.bin.dec".
QString rsa_output_path(const QString& container_path) {
    // One letter-case rule for suffixes: "X.RQEL" is an .rqel file like "x.rqel".
    if (platform::file_kind(container_path) == platform::FileKind::Rqel)
        return container_path.chopped(platform::kind_suffix(platform::FileKind::Rqel).size());
    return container_path + QStringLiteral(".dec");
}

RqelEncryptResult encrypt_for_recipient(const RqelEncryptRequest& request,
                                        const platform::Work& work) {
    const RqelSeal seal =
        seal_file_for_key(request.recipient, request.source, request.output, work);
    RqelEncryptResult result{RqelEncryptOutcome::Encrypted, request.output, {}};
    if (!request.read_back) return result;
    // The container already exists here, so a failed check becomes an outcome; an exception would
    // tell the caller that no output was left.
    try {
        platform::InputFile written(request.output);
        check_rqel_file(written, &seal, work);
    } catch (const std::exception& e) {
        result.outcome = RqelEncryptOutcome::ReadBackFailed;
        result.reason = platform::error_text(e);
    }
    return result;
}

RqelDecryptResult decrypt_for_owner(const QString& container, const QString& output,
                                    EVP_PKEY* private_key, const platform::Work& work) {
    platform::InputFile file(container);
    const RqelHead head = read_rqel_head(file);
    RqelDecryptResult result;
    result.output = output;
    std::optional<platform::SecureBytes> file_key;
    // The head arrives unchecked, so a wrong length field also surfaces here as a failed unwrap.
    // Returning at once means the output is never touched without a file key.
    try {
        file_key = rsa_oaep_unwrap(private_key, head.wrapped);
    } catch (const platform::Error& e) {
        result.outcome = RqelDecryptOutcome::KeyMismatch;
        result.reason = platform::error_text(e);
        return result;
    }
    try {
        result.ciphertext_digest = open_rqel_file(file, head, *file_key, output, work);
    } catch (const platform::InvalidDataError& e) {
        result.outcome = RqelDecryptOutcome::Damaged;
        result.reason = platform::error_text(e);
    }
    return result;
}

}  // namespace kessvane::keys
