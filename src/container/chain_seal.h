#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "container/blockchain.h"
#include "container/chain_sealer.h"
#include "platform/secure_bytes.h"

namespace kessvane::container {

// Seals on the blocks this program appends to an audit chain (docs/chain-seal.md).
//
// A block's hash covers its own fields and its predecessor's hash, but anyone can compute it:
// a seal is what only its author could have made. It binds the block to one container (a
// random identity fixed at the first sealed encryption and carried along), to its position in
// the chain, to its hash and to the ciphertext it records, and carries
//   - a password tag: HMAC-SHA256 (first SEAL_TAG_SIZE bytes) under a key derived from the
//     container's key, which only the password opens (so no guess is cheaper than one against
//     the container itself);
//   - when the acting user's own key is at hand, an RSA-PSS signature naming that key.
// Its text is one string, "<format>.<identity>.<position>.<signer>.<signature>.<tag>" (identity,
// signature and tag in unpadded base64url, the signer as the key's fingerprint, both empty when
// unsigned), so that writing a chain back keeps every seal exactly as it was.

inline constexpr int SEAL_TAG_SIZE = 16;
// The format of the seals this program makes (format 1 seals are read and checked as before).
inline constexpr int SEAL_FORMAT = 2;
inline constexpr int CONTAINER_ID_SIZE = 16;

struct ChainSeal {
    int format = SEAL_FORMAT;
    QString container_id;  // unpadded base64url of CONTAINER_ID_SIZE random bytes
    qsizetype position = 0;
    QString signer;  // the signing key's fingerprint (64 hex digits); empty: unsigned
    QByteArray signature;
    QByteArray tag;

    // Nothing for a text that is not a seal of this form.
    static std::optional<ChainSeal> parse(const QString& text);
    QString text() const;
};

// SHA-256 (hex) over the block's seven fields, each as its UTF-8 length in decimal, ':' and
// its bytes: unlike the block hash, it changes when characters move from one field to the next.
QString fields_digest(const Block& block);

// What a seal's signature and tag cover: the identity, position, block hash, (format 2) the
// fields digest, the ciphertext digest (`file_hash`) and the signer.
QByteArray seal_message(int format, const QString& container_id, qsizetype position,
                        const Block& block, const QString& signer);

// A fresh container identity.
QString new_container_id();

// The identity a chain's seals name (the one most of its readable seals carry); empty when
// no block carries a readable seal.
QString chain_identity(const Blockchain& chain);

// How blocks get sealed in one operation: the container's identity, the key of its password
// tags, and who signs.
class ChainSealing {
public:
    // `container_key` is the key the container's part is encrypted under; the identity is the
    // chain's own, or a new one for a chain that has none.
    // `signer`: who signs besides the tag (none: the password's tag alone).
    ChainSealing(const Blockchain& chain, const platform::SecureBytes& container_key,
                 const ChainSigner* signer);

    // Seals the chain's last block, which has just been appended.
    void seal_last(Blockchain& chain) const;

    const QString& container_id() const { return container_id_; }

private:
    QString container_id_;
    platform::SecureBytes tag_key_;
    const ChainSigner* signer_;
};

// The key of a container's password tags.
platform::SecureBytes seal_tag_key(const platform::SecureBytes& container_key,
                                   const QString& container_id);

// What a block's seal shows.
enum class SealKind {
    None,          // no seal: written before seals, or by another program
    PasswordOnly,  // a password tag and no signature
    Own,           // signed by the own key
    Trusted,       // signed by a trusted key (`label`)
    UnknownKey,    // signed by a key that is neither: nothing can be said of who
    Broken,        // the seal does not hold (`flaw`)
};

// Why a seal does not hold. Counts and gates read this, never the sentence that words it.
enum class SealFlaw {
    None,
    Unreadable,       // not a seal of this form
    OtherContainer,   // it names another container's identity (copied from another file)
    Moved,            // sealed at another position: blocks removed, inserted or reordered
    HashMismatch,     // the stored hash is not the hash of the block's fields
    DataMismatch,     // `data` differs from `file_hash`
    OtherCiphertext,  // a block of the present ciphertext records another one
    Signature,        // the signature does not verify with the key it names
    Tag,              // checked with the container's key, the password tag does not hold
};

// Whether a block's password tag was checked: only with the container's key, and only for
// the blocks that record the present ciphertext (they were tagged under the key at hand;
// blocks of an earlier encryption were tagged under a key the file no longer holds).
enum class TagCheck { NotChecked, Valid, EarlierEncryption };

struct BlockSealState {
    SealKind kind = SealKind::None;
    SealFlaw flaw = SealFlaw::None;  // Broken: why
    QString label;   // Trusted: the key's label
    QString reason;  // Broken: the flaw in words
    TagCheck tag = TagCheck::NotChecked;
    qsizetype sealed_at = 0;  // Broken by Moved: the position the seal names
    int format = 0;           // of a readable seal

    // The seal proves its author: a signature by the own or a trusted key, or a password tag
    // checked with the container's key. Any other seal is present but unverified: anyone can
    // make one.
    bool verified() const;
};

enum class SealVerdict {
    Unsealed,      // no block is sealed
    Verified,      // no seal is broken and the last block's seal is verified
    Unverified,    // no seal is broken and the last block is sealed, but nobody here checked it
    TailUnsealed,  // no seal is broken, and the last block carries none
    Broken,        // at least one seal does not hold
};

struct SealReport {
    QString container_id;
    std::vector<BlockSealState> blocks;  // one per block, in chain order
    SealVerdict verdict = SealVerdict::Unsealed;
    qsizetype broken = 0;
    bool tags_checked = false;   // the container's key was at hand
    qsizetype tag_failures = 0;  // blocks whose password tag does not hold
    // Blocks without a seal after the first sealed one: appended by something that does not
    // seal, which is never this program.
    qsizetype unsealed_after_sealed = 0;

    // The verdict is Verified.
    bool head_verified() const;
    // Nothing in the chain argues against sealing a block on top of it: no seal is broken and
    // no block was appended unsealed after a sealed one (a chain from before seals qualifies).
    bool fit_to_extend() const;
};

// Checks every block's seal against the block, its position, the chain's identity and (for
// the blocks from the last Encrypt on) `ciphertext_digest`; signatures through `verifier`
// (none: every signer is unknown) and, with `container_key`, the password tags of every block that
// records `ciphertext_digest`.
SealReport inspect_seals(const Blockchain& chain, const QString& ciphertext_digest,
                         const ChainVerifier* verifier,
                         const platform::SecureBytes* container_key = nullptr);

// Texts: the badge of a block's seal, its longer description, and the verdict line.
QString seal_badge_text(const BlockSealState& state);
QString seal_detail_text(const BlockSealState& state);
QString seal_verdict_text(const SealReport& report);
// What an unverified verdict does not prove, and how to check it; empty for other verdicts.
QString unverified_seal_text(const SealReport& report);
// Said after a decryption when some block of the present ciphertext does not carry a valid
// password tag; empty otherwise.
QString tag_failure_text(const SealReport& report);
// Why a chain is not fit to extend (SealReport::fit_to_extend), one line per block at fault.
QString seal_faults_text(const SealReport& report);

}  // namespace kessvane::container
