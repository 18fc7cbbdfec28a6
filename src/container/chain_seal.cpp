/*
 * Writes and checks the seals that tie a block to its container, its position and its ciphertext.
 * A seal holds an optional signature and a password tag, both made over the bytes from
 * seal_message, so sealing and checking must build those bytes alike. ChainSealing takes the
 * container's identity from the seals already present, or makes a new one, and seals the last
 * block. inspect_seals parses the seals, settles the shared identity and tag key, checks the
 * blocks independently of each other, and then derives one verdict. The text functions put these
 * states into Japanese.
 */
#include "container/chain_seal.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <functional>
#include <map>

#include "platform/crypto.h"
#include "platform/task_pool.h"

namespace kessvane::container {

namespace {

// Format 1 signed the block hash alone, which joins the fields with nothing between them:
// characters moved across the user/memo boundary kept it. Format 2 also signs a digest over
// the fields, each with its length. Format 1 seals stay readable.
const QByteArray MESSAGE_DOMAIN_1 = QByteArrayLiteral("kessvane chain seal 1\n");
// The domain line differs for each format, so the bytes signed for one format cannot equal those
// signed for the other.
const QByteArray MESSAGE_DOMAIN_2 = QByteArrayLiteral("kessvane chain seal 2\n");
const QByteArray TAG_KEY_DOMAIN = QByteArrayLiteral("kessvane chain seal tag key 1\n");
constexpr auto BASE64URL =
    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString encoded(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(BASE64URL));
}

// An empty field is a valid empty value, as an unsigned seal has no signature. The comparison at
// the end also catches stray low bits: "QQ" and "QR" both decode to the byte 0x41, but only "QQ"
// is what encoded() writes.
std::optional<QByteArray> decoded(const QString& text) {
    if (text.isEmpty()) return QByteArray();
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), BASE64URL | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    // One text per value: refuse padding and other spellings that decode to the same bytes.
    if (encoded(*result) != text) return std::nullopt;
    return std::move(*result);
}

// Upper-case digits are refused, so one key has one fingerprint text.
bool is_fingerprint(const QString& text) {
    return text.size() == 2 * platform::SHA256_SIZE &&
           std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// Accepts one spelling per number: "0" and "12" pass, while "", "012" and "+1" do not. At most
// nine digits keep the value below 1,000,000,000, so the conversion cannot overflow, nor can the
// "+ 1" in flaw_text.
std::optional<qsizetype> position_of(const QString& text) {
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toLongLong();
}

// The HMAC is cut to its first SEAL_TAG_SIZE bytes, the length parse() demands of a stored tag.
QByteArray tag_of(const platform::SecureBytes& tag_key, const QByteArray& message) {
    return platform::hmac_sha256(tag_key.data(), tag_key.size(), message).first(SEAL_TAG_SIZE);
}

// Where the blocks of the present ciphertext begin: at the last Encrypt block.
std::size_t present_from(const Blockchain& chain) {
    // Without an Encrypt block this stays 0 and every block counts as present. Encrypt, Decrypt,
    // Encrypt, Decrypt gives 2.
    std::size_t from = 0;
    for (std::size_t i = 0; i < chain.chain.size(); ++i) {
        if (chain.chain[i].operation_type == u"Encrypt") from = i;
    }
    return from;
}

// The checks that need no key: the seal's form, identity, position and what it binds.
SealFlaw structural_flaw(const Block& block, const std::optional<ChainSeal>& seal,
                         const QString& identity, qsizetype index, bool present,
                         const QString& ciphertext_digest) {
    // Only the first flaw found is reported, so the order matters: a block taken from another
    // container is named as that, not as moved. An unreadable seal must be ruled out first,
    // because the lines below dereference it.
    if (!seal) return SealFlaw::Unreadable;
    if (seal->container_id != identity) return SealFlaw::OtherContainer;
    if (seal->position != index) return SealFlaw::Moved;
    if (block.calculate_hash() != block.hash) return SealFlaw::HashMismatch;
    if (block.data != block.file_hash) return SealFlaw::DataMismatch;
    // Blocks before the last Encrypt rightly name an older ciphertext, so they are not compared.
    if (present && !ciphertext_digest.isEmpty() && block.file_hash != ciphertext_digest)
        return SealFlaw::OtherCiphertext;
    return SealFlaw::None;
}

QString flaw_text(const BlockSealState& state, qsizetype index) {
    switch (state.flaw) {
    case SealFlaw::None: return {};
    case SealFlaw::Unreadable: return QStringLiteral("封印を読み取れません");
    case SealFlaw::OtherContainer: return QStringLiteral("別の暗号化ファイルの封印です");
    case SealFlaw::Moved:
        // A seal made at a later position than it is found at means earlier blocks are gone.
        // Sealed at 5 and found at 3, the text reports 2 deleted blocks and the 6th place at
        // sealing time.
        if (state.sealed_at > index) {
            return QStringLiteral("これより前のブロックが %1 個削除されています（封印時は %2 番目）")
                .arg(state.sealed_at - index)
                .arg(state.sealed_at + 1);
        }
        return QStringLiteral("ブロックが挿入されたか、並べ替えられています（封印時は %1 番目）")
            .arg(state.sealed_at + 1);
    case SealFlaw::HashMismatch:
        return QStringLiteral("ブロックのハッシュが内容と一致しません（書き換えられています）");
    case SealFlaw::DataMismatch: return QStringLiteral("data と file_hash が一致しません");
    case SealFlaw::OtherCiphertext:
        return QStringLiteral("いまの暗号文の記録ではありません（別の暗号文の履歴です）");
    case SealFlaw::Signature:
        return QStringLiteral("署名が一致しません（封印の後で書き換えられています）");
    case SealFlaw::Tag: return QStringLiteral("パスワードを知る人が付けた封印ではありません");
    }
    return {};
}

}  // namespace

std::optional<ChainSeal> ChainSeal::parse(const QString& text) {
    const QStringList parts = text.split(u'.');
    // The fields are format, container id, position, signer, signature and tag. split() keeps
    // empty parts, so an unsigned seal, with three dots in a row before its tag, still has six.
    if (parts.size() != 6 || (parts[0] != u"1" && parts[0] != u"2")) return std::nullopt;
    ChainSeal seal;
    seal.format = parts[0].toInt();
    const auto id = decoded(parts[1]);
    const auto position = position_of(parts[2]);
    const auto signature = decoded(parts[4]);
    const auto tag = decoded(parts[5]);
    if (!id || id->size() != CONTAINER_ID_SIZE || !position || !signature || !tag ||
        tag->size() != SEAL_TAG_SIZE)
        return std::nullopt;
    const bool signed_ = !parts[3].isEmpty();
    // Signer and signature come together or not at all; either one alone makes the seal
    // unreadable.
    if (signed_ != !signature->isEmpty() || (signed_ && !is_fingerprint(parts[3])))
        return std::nullopt;
    // The id is kept as text because that is what goes into the signed message and what identities
    // are compared by. Decoding it above only proves its form and length.
    seal.container_id = parts[1];
    seal.position = *position;
    seal.signer = parts[3];
    seal.signature = *signature;
    seal.tag = *tag;
    return seal;
}

// The inverse of parse(): since parse() accepts one spelling per field, a parsed seal gives back
// exactly the text it came from.
QString ChainSeal::text() const {
    return QStringList{QString::number(format), container_id, QString::number(position),
                       signer,               encoded(signature), encoded(tag)}
        .join(u'.');
}

QString fields_digest(const Block& block) {
    QByteArray encoded;
    for (const QString& field : {block.timestamp.text(), block.data, block.previous_hash,
                                 block.operation_type, block.file_hash, block.user, block.memo}) {
        const QByteArray bytes = field.toUtf8();
        // The length, in UTF-8 bytes, makes the field borders part of the digest. User "ab" with
        // memo "c" adds 2:ab1:c, while user "a" with memo "bc" adds 1:a2:bc.
        encoded += QByteArray::number(bytes.size()) + ':' + bytes;
    }
    return platform::sha256_hex(encoded);
}

// Existing seals hold only while these bytes stay the same, so a change to the field order, the
// separators or the domain lines needs a new format number. `format` comes from the seal being
// checked, which keeps older seals verifiable.
QByteArray seal_message(int format, const QString& container_id, qsizetype position,
                        const Block& block, const QString& signer) {
    QByteArray message = format == 1 ? MESSAGE_DOMAIN_1 : MESSAGE_DOMAIN_2;
    QStringList fields{container_id, QString::number(position), block.hash};
    if (format != 1) fields << fields_digest(block);
    fields << block.file_hash << signer;
    for (const QString& field : fields) {
        message += field.toUtf8();
        message += '\n';
    }
    return message;
}

QString new_container_id() {
    return encoded(platform::random_bytes(CONTAINER_ID_SIZE));
}

// Mixes the container id into the key, so two containers that shared a container key would still
// get different tag keys, and the tags are not made with the container key itself.
platform::SecureBytes seal_tag_key(const platform::SecureBytes& container_key,
                                   const QString& container_id) {
    QByteArray derived = platform::hmac_sha256(container_key.data(), container_key.size(),
                                               TAG_KEY_DOMAIN + container_id.toLatin1());
    platform::SecureBytes key = platform::SecureBytes::from(derived);
    // A plain byte array is not cleared when it is freed, so the derived key is wiped here.
    platform::wipe(derived);
    return key;
}

ChainSealing::ChainSealing(const Blockchain& chain, const platform::SecureBytes& container_key,
                           const ChainSigner* signer)
    : container_id_(chain_identity(chain)), signer_(signer) {
    // A chain with no readable seal starts a new identity. Otherwise the existing one must be
    // reused, or inspect_seals would see two identities in one chain and report OtherContainer.
    // The tag key depends on the id, so it is derived afterwards.
    if (container_id_.isEmpty()) container_id_ = new_container_id();
    tag_key_ = seal_tag_key(container_key, container_id_);
}

// Needs a non-empty chain whose last block is already linked and hashed, because the seal covers
// that hash. Changing one of the hashed fields afterwards breaks the seal. Positions count from 0,
// so the third block is sealed with 2.
void ChainSealing::seal_last(Blockchain& chain) const {
    Block& block = chain.chain.back();
    ChainSeal seal;
    seal.container_id = container_id_;
    seal.position = static_cast<qsizetype>(chain.chain.size()) - 1;
    // The fingerprint is part of what is signed: the message names the key it is signed with.
    if (signer_) {
        seal.signer = signer_->fingerprint();
        seal.signature = signer_
                             ->sign(seal_message(seal.format, seal.container_id, seal.position,
                                                 block, seal.signer))
                             .bytes;
    }
    // Made whether or not there is a signer. The message contains the signer field, so this has to
    // come after the fingerprint is filled in.
    seal.tag =
        tag_of(tag_key_, seal_message(seal.format, seal.container_id, seal.position, block,
                                      seal.signer));
    block.seal = seal.text();
}

// A signature by an own or trusted key is enough without the password; a password-only seal or one
// by an unknown key needs a valid tag. A tag that fails turns the kind to Broken, whoever signed.
bool BlockSealState::verified() const {
    return kind == SealKind::Own || kind == SealKind::Trusted ||
           (kind != SealKind::Broken && tag == TagCheck::Valid);
}

// Stricter than asking the last block alone, since the verdict is Verified only when no seal in
// the chain is broken.
bool SealReport::head_verified() const {
    return verdict == SealVerdict::Verified;
}

// Unsealed blocks before the first seal are accepted, so a chain begun without seals can be
// continued. Seals that are merely unverified do not prevent it either.
bool SealReport::fit_to_extend() const {
    return broken == 0 && unsealed_after_sealed == 0;
}

namespace {

// The most common identity among `seals` (ties to the later one); empty when none reads.
QString identity_of(const std::vector<std::optional<ChainSeal>>& seals) {
    std::map<QString, qsizetype> counts;
    QString best;
    qsizetype most = 0;
    for (const auto& seal : seals) {
        if (!seal) continue;
        // With >= a later id that draws level takes over: for A, B, B, A the best goes A, B, B and
        // ends at A, with two each.
        if (const qsizetype n = ++counts[seal->container_id]; n >= most) {
            most = n;
            best = seal->container_id;
        }
    }
    return best;
}

// Runs `work(i)` for every i below `count` on the process's one pool, this thread joining in:
// checking the signatures of a long chain is most of what reading it costs, and several chains
// checked at once (files decrypted ahead) share the same threads. The first exception a piece
// meets is rethrown here.
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    // A short chain is checked faster than the pool is woken.
    if (count < 64) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    platform::TaskPool::shared().run_all(count, work);
}

}  // namespace

// Leaves out unsealed blocks where inspect_seals keeps an empty slot for them. identity_of skips
// such slots, so both find the same identity for the same chain.
QString chain_identity(const Blockchain& chain) {
    std::vector<std::optional<ChainSeal>> seals;
    seals.reserve(chain.chain.size());
    for (const Block& block : chain.chain) {
        if (!block.seal.isEmpty()) seals.push_back(ChainSeal::parse(block.seal));
    }
    return identity_of(seals);
}

SealReport inspect_seals(const Blockchain& chain, const QString& ciphertext_digest,
                         const ChainVerifier* verifier,
                         const platform::SecureBytes* container_key) {
    const std::size_t count = chain.chain.size();
    // One slot per block, so seals[i] belongs to block i. An empty slot means no seal or an
    // unreadable one; the block's own seal text tells which.
    std::vector<std::optional<ChainSeal>> seals(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!chain.chain[i].seal.isEmpty()) seals[i] = ChainSeal::parse(chain.chain[i].seal);
    }
    SealReport report;
    // Taking the identity from the majority means that one seal copied in from elsewhere is itself
    // flagged, rather than the seals around it.
    report.container_id = identity_of(seals);
    report.tags_checked = container_key != nullptr;
    // Sized before the parallel pass: each piece writes only its own element, so no lock is
    // needed, but the vector must not grow meanwhile.
    report.blocks.resize(count);
    std::optional<platform::SecureBytes> tag_key;
    // Derived once for all blocks. Without an identity no seal was readable, so no block gets as
    // far as a tag check.
    if (container_key && !report.container_id.isEmpty())
        tag_key = seal_tag_key(*container_key, report.container_id);
    const std::size_t present = present_from(chain);
    // Judged by the stored text, not by what could be parsed, so a chain whose seals are all
    // unreadable ends as Broken instead of Unsealed.
    const bool any_sealed = std::any_of(chain.chain.begin(), chain.chain.end(),
                                        [](const Block& b) { return !b.seal.isEmpty(); });

    // Each block on its own: the checks read only the block, its seal and what is shared.
    in_parallel(count, [&](std::size_t i) {
        const Block& block = chain.chain[i];
        BlockSealState& state = report.blocks[i];
        if (block.seal.isEmpty()) return;
        const std::optional<ChainSeal>& seal = seals[i];
        const auto index = static_cast<qsizetype>(i);
        const auto broken = [&state, index](SealFlaw flaw) {
            state.kind = SealKind::Broken;
            state.flaw = flaw;
            state.reason = flaw_text(state, index);
        };
        // Set before the structural check, because the text for a moved block reads sealed_at.
        if (seal) {
            state.sealed_at = seal->position;
            state.format = seal->format;
        }
        if (const SealFlaw flaw = structural_flaw(block, seal, report.container_id, index,
                                                  i >= present, ciphertext_digest);
            flaw != SealFlaw::None) {
            broken(flaw);
            return;
        }
        state.format = seal->format;
        const QByteArray message =
            seal_message(seal->format, seal->container_id, index, block, seal->signer);
        state.kind = SealKind::PasswordOnly;
        if (!seal->signer.isEmpty()) {
            // With no verifier, or one that throws, the switch below works on the default Check.
            ChainVerifier::Check check;
            if (verifier) {
                try {
                    check = verifier->check(message, {seal->signer, seal->signature});
                } catch (const std::exception&) {
                    // A key that cannot be used to check: nothing is said of who signed.
                }
            }
            switch (check.signer) {
                case ChainVerifier::Signer::Own:
                    state.kind = SealKind::Own;
                    break;
                case ChainVerifier::Signer::Trusted:
                    state.kind = SealKind::Trusted;
                    state.label = check.label;
                    break;
                case ChainVerifier::Signer::Unknown:
                    state.kind = SealKind::UnknownKey;
                    break;
                case ChainVerifier::Signer::Broken:
                    // Stops before the tag is looked at, so this block counts in `broken` but not
                    // in `tag_failures`.
                    broken(SealFlaw::Signature);
                    return;
            }
        }
        if (!tag_key) return;
        // Every block that records the ciphertext at hand was tagged under its key, wherever
        // the chain says an encryption happened: an Encrypt block anyone can append must not
        // decide which tags are checked.
        const bool records_present = ciphertext_digest.isEmpty()
                                         ? i >= present
                                         : block.file_hash == ciphertext_digest;
        // A block for another ciphertext was tagged under the key of that encryption, which is not
        // at hand. Its tag can be neither confirmed nor called broken.
        if (!records_present) {
            state.tag = TagCheck::EarlierEncryption;
        } else if (platform::equal_constant_time(tag_of(*tag_key, message), seal->tag)) {
            state.tag = TagCheck::Valid;
        } else {
            // Replaces the kind set from the signature, so a block signed with an own or trusted
            // key is still Broken when its tag fails.
            broken(SealFlaw::Tag);
        }
    });
    // Done in chain order after the parallel pass, because each step depends on the blocks before
    // it. None, sealed, none, sealed, none counts two unsealed blocks after a seal; a broken seal
    // also counts as sealed here.
    bool sealed_before = false;
    for (const BlockSealState& state : report.blocks) {
        if (state.kind == SealKind::None) {
            if (sealed_before) ++report.unsealed_after_sealed;
            continue;
        }
        sealed_before = true;
        if (state.kind != SealKind::Broken) continue;
        ++report.broken;
        if (state.flaw == SealFlaw::Tag) ++report.tag_failures;
    }
    const BlockSealState* head = report.blocks.empty() ? nullptr : &report.blocks.back();
    // The first match wins, so one broken seal anywhere outweighs a verified last block. An empty
    // chain has nothing sealed and stops at the first case, which keeps the null `head` from being
    // dereferenced.
    report.verdict = !any_sealed                       ? SealVerdict::Unsealed
                     : report.broken > 0               ? SealVerdict::Broken
                     : head->kind == SealKind::None    ? SealVerdict::TailUnsealed
                     : head->verified()                ? SealVerdict::Verified
                                                       : SealVerdict::Unverified;
    return report;
}

QString seal_badge_text(const BlockSealState& state) {
    switch (state.kind) {
    case SealKind::None: return QStringLiteral("なし");
    case SealKind::PasswordOnly:
        // Only Valid counts as confirmed; a tag from an earlier encryption reads the same as one
        // not checked.
        return state.tag == TagCheck::Valid ? QStringLiteral("パスワード（確認済み）")
                                            : QStringLiteral("パスワードのみ（未確認）");
    case SealKind::Own: return QStringLiteral("自分の鍵");
    case SealKind::Trusted: return state.label;
    case SealKind::UnknownKey:
        return state.tag == TagCheck::Valid ? QStringLiteral("不明な鍵（パスワード確認済み）")
                                            : QStringLiteral("不明な鍵（未確認）");
    case SealKind::Broken: return QStringLiteral("破損");
    }
    return {};
}

QString seal_detail_text(const BlockSealState& state) {
    QString text;
    switch (state.kind) {
    case SealKind::None:
        text = QStringLiteral("封印はありません（封印に対応する前の版か、別のプログラムが追記したブロックです）");
        break;
    case SealKind::PasswordOnly:
        text = QStringLiteral("パスワードによる封印だけがあります（鍵の署名はありません）");
        break;
    case SealKind::Own: text = QStringLiteral("自分の鍵で署名されています"); break;
    case SealKind::Trusted:
        text = QStringLiteral("信頼済みの鍵「%1」で署名されています").arg(state.label);
        break;
    case SealKind::UnknownKey:
        text = QStringLiteral("自分の鍵でも信頼済みの鍵でもない鍵で署名されています（誰が追記したかは分かりません）");
        break;
    // Returns at once, since the notes on format and password tag below make sense only for a seal
    // that holds.
    case SealKind::Broken: return QStringLiteral("封印が壊れています: %1").arg(state.reason);
    }
    if (state.format == 1)
        text += QStringLiteral("\n封印の形式 1: user と memo の境目は封印で守られていません");
    switch (state.tag) {
    case TagCheck::NotChecked:
        // An own or trusted signature stands without the password, so the warning is kept for
        // seals that rest on the tag alone.
        if (state.kind == SealKind::PasswordOnly || state.kind == SealKind::UnknownKey)
            text += QStringLiteral(
                "\n未確認: パスワードの封印は、パスワードなしでは何も証明しません（誰でも同じ形の"
                "封印を作れます）。復号すると確かめます");
        break;
    case TagCheck::Valid: text += QStringLiteral("\nパスワードの封印を確認しました"); break;
    case TagCheck::EarlierEncryption:
        text += QStringLiteral("\nパスワードの封印は以前の暗号化のもので、確かめられません");
        break;
    }
    return text;
}

QString seal_verdict_text(const SealReport& report) {
    const auto total = static_cast<qsizetype>(report.blocks.size());
    switch (report.verdict) {
    case SealVerdict::Unsealed: return QStringLiteral("封印: ありません（封印に対応する前の形式です）");
    case SealVerdict::Verified: {
        // The verdict vouches for the last block, so the others are counted here. With 5 blocks of
        // which 3 are verified, the longer sentence names both numbers.
        const auto verified = std::count_if(report.blocks.begin(), report.blocks.end(),
                                            [](const BlockSealState& s) { return s.verified(); });
        return verified == total
                   ? QStringLiteral("封印: すべてのブロック（%1 個）の封印を確認しました").arg(total)
                   : QStringLiteral("封印: 最後のブロックの封印を確認しました（%1 個のうち %2 個の"
                                    "ブロックを確認。それより前の履歴は、最後の封印がハッシュの"
                                    "つながりを通して保証します）")
                         .arg(total)
                         .arg(verified);
    }
    case SealVerdict::Unverified:
        return QStringLiteral("封印: 未確認です（最後のブロックの封印は「%1」で、この端末では"
                              "確かめられません）")
            .arg(seal_badge_text(report.blocks.back()));
    case SealVerdict::TailUnsealed:
        return QStringLiteral("封印: 最後のブロックが封印されていません");
    case SealVerdict::Broken:
        return QStringLiteral("封印: %1 個のブロックの封印が壊れています").arg(report.broken);
    }
    return {};
}

QString unverified_seal_text(const SealReport& report) {
    if (report.verdict != SealVerdict::Unverified) return {};
    // An Unverified verdict needs a sealed last block, so back() exists. Its kind can only be
    // UnknownKey or PasswordOnly, as Own and Trusted would have been verified.
    if (report.blocks.back().kind == SealKind::UnknownKey) {
        return QStringLiteral(
            "署名した鍵は自分の鍵でも信頼済みの鍵でもないため、誰が書いた履歴かは分かりません。"
            "パスワードの封印は、パスワードなしでは何も証明しません。"
            "確かめるには、その鍵を信頼済みの鍵に加えるか、復号するか、"
            "check --password-stdin でパスワードの封印を確かめてください。");
    }
    return QStringLiteral(
        "パスワードだけの封印は、パスワードなしでは何も証明しません（誰でも同じ形の封印を"
        "作れます）。確かめるには、復号するか、check --password-stdin でパスワードの封印を"
        "確かめてください。");
}

QString tag_failure_text(const SealReport& report) {
    // Tags are compared only when the container key was given, so without it this text is empty.
    if (report.tag_failures == 0) return {};
    return QStringLiteral(
               "このファイルの履歴には、パスワードを知らない人が追記したブロックが %1 個あります。"
               "履歴が書き換えられている可能性があります。")
        .arg(report.tag_failures);
}

// Lists each broken seal by its block number, counted from 1, then the number of unsealed blocks
// after a seal. For a report from inspect_seals the text is empty exactly when fit_to_extend() is
// true.
QString seal_faults_text(const SealReport& report) {
    QStringList lines;
    for (std::size_t i = 0; i < report.blocks.size(); ++i) {
        const BlockSealState& state = report.blocks[i];
        if (state.kind == SealKind::Broken)
            lines << QStringLiteral("%1 番目のブロック: %2").arg(i + 1).arg(state.reason);
    }
    if (report.unsealed_after_sealed > 0) {
        lines << QStringLiteral(
                     "封印のあとに、封印のないブロックが %1 個追記されています"
                     "（このプログラムは封印せずに追記しません）")
                     .arg(report.unsealed_after_sealed);
    }
    return lines.join(u'\n');
}

}  // namespace kessvane::container
