/*
 * Reads a container back from disk and turns what it finds into a verdict, without writing
 * anything. Both entry points pack their credentials into an Authentication and go through
 * checked, which runs read_back and converts the exceptions it catches into Unreadable or Damaged.
 * In read_back the encrypted bytes stream into either a PartOpener, which authenticates them, or a
 * plain digest. The length of the part and its tag are judged before the chain is, so a chain
 * verdict implies that the part passed whatever authentication was asked for.
 */
#include "container/container_check.h"

#include "container/container_reader.h"
#include "container/part_opener.h"
#include "container/wavencode.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::container {

namespace {

void set_verdict(ContainerCheck& check, CheckVerdict v, const QString& reason) {
    check.verdict = v;
    check.reason = reason;
}

// The key of `seal` when the part begins with its salt; a wrong key otherwise, so that the
// tag cannot verify.
PartOpener::KeyForSalt sealed_key(const SealKey& seal, bool& salt_matches) {
    // Both captures are references, so the seal and the flag must outlive the opener that holds
    // this callback. The flag means nothing until the opener has asked for the key.
    return [&seal, &salt_matches](const QByteArray& salt) {
        salt_matches = salt == seal.salt;
        return salt_matches ? platform::SecureBytes(seal.key.data(), seal.key.size())
                            : platform::SecureBytes(seal.key.size());
    };
}

// Readers take what a WAV file holds when its data chunk claims more; a sound container holds
// every sample it declares.
void require_declared_samples(platform::InputFile& file) {
    // A header declaring 1000 bytes of samples over a file that holds 600 gives length 600 and
    // declared 1000, and throws; checked turns that into Damaged.
    const WavSamples samples = wav_sample_range(
        file.size(),
        [&file](qint64 at, char* into, qint64 n) { return file.read_at(at, into, n); });
    if (samples.length != samples.declared) {
        throw platform::InvalidDataError(
            QStringLiteral(
                "WAV の data チャンクが %1 バイトを宣言していますが、%2 バイトしかありません")
                .arg(samples.declared)
                .arg(samples.length));
    }
}

// How the encrypted part is authenticated: with the key that wrote it, with a password, or
// not at all (both null).
struct Authentication {
    // If both were set, read_back would use the seal to open the part.
    const SealKey* seal = nullptr;
    const QByteArray* password = nullptr;
};

// The verdict starts as Healthy and changes only when a test fails. Results go into the check as
// soon as they are known, so size, for instance, survives a later exception.
void read_back(const QString& path, const Authentication& with, const platform::Work& work,
               ContainerCheck& check) {
    const SealKey* seal = with.seal;
    platform::InputFile file(path);
    check.size = file.size();
    if (platform::container_form(path) == platform::ContainerForm::Wav)
        require_declared_samples(file);
    bool salt_matches = false;
    std::optional<PartOpener> opener;
    std::optional<CiphertextDigest> digest;
    if (seal) {
        // With Digest::Skip the ciphertext digest stays empty, which turns off the ChainForeign
        // test at the end.
        opener.emplace(sealed_key(*seal, salt_matches), nullptr, PartOpener::Digest::Skip);
    } else if (with.password) {
        opener.emplace(
            [&with, &check](const QByteArray& salt) {
                // Stored before the tag has been verified, so it is provisional: checked drops it
                // again unless the part authenticated. It stays for ChainBroken and ChainForeign,
                // which are reached only after the tag held.
                check.container_key = derive_key(*with.password, salt);
                return platform::SecureBytes(check.container_key->data(),
                                             check.container_key->size());
            },
            nullptr, PartOpener::Digest::Keep);
    } else {
        digest.emplace();
    }
    ContainerContents contents = read_container(file, platform::container_form(path), work,
                                                [&opener, &digest](QByteArrayView bytes) {
                                                    if (opener) opener->feed(bytes);
                                                    if (digest) digest->feed(bytes);
                                                });
    check.chain = std::move(contents.chain);
    if (digest) check.ciphertext_digest = digest->hex_digest();
    // A part shorter than the fixed overhead of sealing cannot be complete, so it is reported as
    // damage before the tag is tried and not as a wrong password.
    if (contents.part_size < SEAL_OVERHEAD) {
        check.fault = ReadFault::Damaged;
        set_verdict(check, CheckVerdict::Damaged,
                    QStringLiteral("暗号化部分が短すぎます（%1 バイト）").arg(contents.part_size));
        return;
    }
    if (opener && !opener->finish()) {
        set_verdict(check, CheckVerdict::NotAuthentic,
                    with.password
                        ? QStringLiteral("パスワードが違うか、暗号化部分が改ざんされています")
                    : salt_matches
                        ? QStringLiteral("暗号化部分の認証タグが一致しません")
                        : QStringLiteral("暗号化部分のソルトが書き込んだものと一致しません"));
        return;
    }
    // Taken only after finish has succeeded, so a failed password leaves the digest empty.
    if (with.password) check.ciphertext_digest = opener->ciphertext_digest();
    // Links and hashes come first: a chain that is both inconsistent and foreign is reported as
    // ChainBroken.
    if (!check.chain->is_chain_valid()) {
        set_verdict(check, CheckVerdict::ChainBroken,
                    QStringLiteral("ブロックチェーンに不整合があります"));
    } else if (!check.ciphertext_digest.isEmpty() &&
               !chain_records_ciphertext(*check.chain, check.ciphertext_digest)) {
        set_verdict(check, CheckVerdict::ChainForeign,
                    QStringLiteral("ブロックチェーンがこの暗号文の記録ではありません"));
    }
}
}  // namespace

namespace {

ContainerCheck checked(const QString& path, const Authentication& with,
                       const platform::Work& work) {
    ContainerCheck check;
    work.enter(platform::Phase::Verifying);
    try {
        read_back(path, with, work, check);
    } catch (const platform::FileError& e) {
        check.fault = ReadFault::Unreadable;
        set_verdict(check, CheckVerdict::Unreadable, platform::error_text(e));
    } catch (const std::exception& e) {
        check.fault = read_fault_of(e, platform::container_form(path));
        set_verdict(check, CheckVerdict::Damaged, platform::error_text(e));
    }
    // A key that did not open the part checks no tag.
    if (check.verdict == CheckVerdict::NotAuthentic || check.verdict == CheckVerdict::Damaged ||
        check.verdict == CheckVerdict::Unreadable)
        check.container_key.reset();
    return check;
}

}  // namespace

ContainerCheck check_container(const QString& path, const SealKey* seal,
                               const platform::Work& work) {
    // A null seal leaves both pointers null, which selects the digest-only path.
    return checked(path, {seal, nullptr}, work);
}

ContainerCheck check_container_with_password(const QString& path, const QByteArray& password,
                                             const platform::Work& work) {
    return checked(path, {nullptr, &password}, work);
}

}  // namespace kessvane::container
