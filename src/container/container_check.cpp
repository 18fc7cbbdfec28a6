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
    return [&seal, &salt_matches](const QByteArray& salt) {
        salt_matches = salt == seal.salt;
        return salt_matches ? platform::SecureBytes(seal.key.data(), seal.key.size())
                            : platform::SecureBytes(seal.key.size());
    };
}

// Readers take what a WAV file holds when its data chunk claims more; a sound container holds
// every sample it declares.
void require_declared_samples(platform::InputFile& file) {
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

void read_back(const QString& path, const SealKey* seal, const platform::Work& work,
               ContainerCheck& check) {
    platform::InputFile file(path);
    check.size = file.size();
    if (platform::container_form(path) == platform::ContainerForm::Wav)
        require_declared_samples(file);
    bool salt_matches = false;
    std::optional<PartOpener> opener;
    std::optional<CiphertextDigest> digest;
    if (seal) {
        opener.emplace(sealed_key(*seal, salt_matches), nullptr, PartOpener::Digest::Skip);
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
    if (contents.part_size < SEAL_OVERHEAD) {
        check.fault = ReadFault::Damaged;
        set_verdict(check, CheckVerdict::Damaged,
                    QStringLiteral("暗号化部分が短すぎます（%1 バイト）").arg(contents.part_size));
    } else if (opener && !opener->finish()) {
        set_verdict(check, CheckVerdict::NotAuthentic,
                    salt_matches
                        ? QStringLiteral("暗号化部分の認証タグが一致しません")
                        : QStringLiteral("暗号化部分のソルトが書き込んだものと一致しません"));
    } else if (!check.chain->is_chain_valid()) {
        set_verdict(check, CheckVerdict::ChainBroken,
                    QStringLiteral("ブロックチェーンに不整合があります"));
    } else if (digest && !chain_records_ciphertext(*check.chain, check.ciphertext_digest)) {
        set_verdict(check, CheckVerdict::ChainForeign,
                    QStringLiteral("ブロックチェーンがこの暗号文の記録ではありません"));
    }
}
}  // namespace

ContainerCheck check_container(const QString& path, const SealKey* seal,
                               const platform::Work& work) {
    ContainerCheck check;
    work.enter(platform::Phase::Verifying);
    try {
        read_back(path, seal, work, check);
    } catch (const platform::FileError& e) {
        check.fault = ReadFault::Unreadable;
        set_verdict(check, CheckVerdict::Unreadable, platform::error_text(e));
    } catch (const std::exception& e) {
        check.fault = read_fault_of(e, platform::container_form(path));
        set_verdict(check, CheckVerdict::Damaged, platform::error_text(e));
    }
    return check;
}

}  // namespace kessvane::container
