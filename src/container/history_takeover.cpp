/*
 * Reads the container already standing at a path and decides whether its chain may continue in the
 * next encryption. One pass over the encrypted part collects both the salt and the ciphertext
 * digest. The checks then go from the chain's own links to its match with that ciphertext and last
 * to its seals; the first that fails supplies the reason, returned with an empty chain.
 */
#include "container/history_takeover.h"

#include <QFileInfo>

#include "container/chain_seal.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/part_opener.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::container {

namespace {

TakenOverHistory not_taken(const QString& why, NotTaken because = NotTaken::Unverified) {
    return {Blockchain(), because, why};
}

}  // namespace

TakenOverHistory history_to_take_over(const QString& path, const QByteArray& password,
                                      const ChainVerifier* verifier, const platform::Work& work,
                                      const platform::InputFile* beside) {
    if (!QFileInfo::exists(path)) return {};
    Blockchain chain;
    QByteArray salt;
    CiphertextDigest digest;
    try {
        platform::InputFile file = beside ? platform::InputFile(*beside, path)
                                          : platform::InputFile(path);
        chain = read_container(file, platform::container_form(path), work,
                               [&](QByteArrayView part) {
                                   // The salt may arrive split over several pieces: only the bytes
                                   // still wanting are taken, while the digest gets each piece
                                   // whole.
                                   if (salt.size() < SALT_SIZE)
                                       salt += part.first(std::min<qsizetype>(
                                           part.size(), SALT_SIZE - salt.size()));
                                   digest.feed(part);
                               })
                    .chain;
    } catch (const platform::CancelledError&) {
        // Handled ahead of the general case so that a cancel is not reported as Unreadable.
        throw;
    } catch (const std::exception& e) {
        return not_taken(QStringLiteral("読み込めません: ") + platform::error_text(e),
                         NotTaken::Unreadable);
    }
    // Without blocks there is no history to lose, so the result is Nothing, not a refusal.
    if (chain.chain.empty()) return {};
    const QString ciphertext = digest.hex_digest();
    if (!chain.is_chain_valid()) return not_taken(QStringLiteral("ブロックチェーンに不整合があります"));
    if (!chain_records_ciphertext(chain, ciphertext))
        return not_taken(QStringLiteral("ブロックチェーンがこの暗号文の記録ではありません"));
    SealReport seals = inspect_seals(chain, ciphertext, verifier);
    // The key is derived only when the verifier alone left the seals unverified, and only from a
    // complete salt.
    if (seals.verdict == SealVerdict::Unverified && salt.size() == SALT_SIZE) {
        // The password of this encryption may be the one the container was sealed with.
        const platform::SecureBytes key = derive_key(password, salt);
        seals = inspect_seals(chain, ciphertext, verifier, &key);
        // Tagged under another password: unverified, not forged.
        if (seals.verdict == SealVerdict::Broken && seals.broken == seals.tag_failures)
            return not_taken(QStringLiteral(
                "封印が自分の鍵でも信頼済みの鍵でもなく、このパスワードで付けたものでもありません"));
    }
    if (seals.head_verified()) return {std::move(chain), NotTaken::Nothing, {}};
    return not_taken(seal_verdict_text(seals));
}

}  // namespace kessvane::container
