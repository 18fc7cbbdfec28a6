#include "container/chain_seal.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/crypto.h"

namespace kessvane::container {

namespace {

const QString SEAL_VERSION = QStringLiteral("1");
const QByteArray MESSAGE_DOMAIN = QByteArrayLiteral("kessvane chain seal 1\n");
const QByteArray TAG_KEY_DOMAIN = QByteArrayLiteral("kessvane chain seal tag key 1\n");
constexpr auto BASE64URL =
    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString encoded(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(BASE64URL));
}

std::optional<QByteArray> decoded(const QString& text) {
    if (text.isEmpty()) return QByteArray();
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), BASE64URL | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    // One text per value: refuse padding and other spellings that decode to the same bytes.
    if (encoded(*result) != text) return std::nullopt;
    return std::move(*result);
}

bool is_fingerprint(const QString& text) {
    return text.size() == 2 * platform::SHA256_SIZE &&
           std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

std::optional<qsizetype> position_of(const QString& text) {
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toLongLong();
}

QByteArray tag_of(const platform::SecureBytes& tag_key, const QByteArray& message) {
    return platform::hmac_sha256(tag_key.data(), tag_key.size(), message).first(SEAL_TAG_SIZE);
}

// Where the blocks of the present ciphertext begin: at the last Encrypt block.
std::size_t present_from(const Blockchain& chain) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < chain.chain.size(); ++i) {
        if (chain.chain[i].operation_type == u"Encrypt") from = i;
    }
    return from;
}

QString position_reason(qsizetype sealed_at, qsizetype now_at) {
    if (sealed_at > now_at) {
        return QStringLiteral("これより前のブロックが %1 個削除されています（封印時は %2 番目）")
            .arg(sealed_at - now_at)
            .arg(sealed_at + 1);
    }
    return QStringLiteral("ブロックが挿入されたか、並べ替えられています（封印時は %1 番目）")
        .arg(sealed_at + 1);
}

// The checks that need no key: the seal's form, identity, position and what it binds.
std::optional<QString> structural_flaw(const Block& block, const std::optional<ChainSeal>& seal,
                                       const QString& identity, qsizetype index, bool present,
                                       const QString& ciphertext_digest) {
    if (!seal) return QStringLiteral("封印を読み取れません");
    if (seal->container_id != identity) return QStringLiteral("別の暗号化ファイルの封印です");
    if (seal->position != index) return position_reason(seal->position, index);
    if (block.calculate_hash() != block.hash)
        return QStringLiteral("ブロックのハッシュが内容と一致しません（書き換えられています）");
    if (block.data != block.file_hash)
        return QStringLiteral("data と file_hash が一致しません");
    if (present && !ciphertext_digest.isEmpty() && block.file_hash != ciphertext_digest)
        return QStringLiteral("いまの暗号文の記録ではありません（別の暗号文の履歴です）");
    return std::nullopt;
}

}  // namespace

std::optional<ChainSeal> ChainSeal::parse(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 6 || parts[0] != SEAL_VERSION) return std::nullopt;
    ChainSeal seal;
    const auto id = decoded(parts[1]);
    const auto position = position_of(parts[2]);
    const auto signature = decoded(parts[4]);
    const auto tag = decoded(parts[5]);
    if (!id || id->size() != CONTAINER_ID_SIZE || !position || !signature || !tag ||
        tag->size() != SEAL_TAG_SIZE)
        return std::nullopt;
    const bool signed_ = !parts[3].isEmpty();
    if (signed_ != !signature->isEmpty() || (signed_ && !is_fingerprint(parts[3])))
        return std::nullopt;
    seal.container_id = parts[1];
    seal.position = *position;
    seal.signer = parts[3];
    seal.signature = *signature;
    seal.tag = *tag;
    return seal;
}

QString ChainSeal::text() const {
    return QStringList{SEAL_VERSION,         container_id,    QString::number(position),
                       signer,               encoded(signature), encoded(tag)}
        .join(u'.');
}

QByteArray seal_message(const QString& container_id, qsizetype position, const QString& block_hash,
                        const QString& ciphertext_digest, const QString& signer) {
    QByteArray message = MESSAGE_DOMAIN;
    for (const QString& field :
         {container_id, QString::number(position), block_hash, ciphertext_digest, signer}) {
        message += field.toLatin1();
        message += '\n';
    }
    return message;
}

QString new_container_id() {
    return encoded(platform::random_bytes(CONTAINER_ID_SIZE));
}

platform::SecureBytes seal_tag_key(const platform::SecureBytes& container_key,
                                   const QString& container_id) {
    QByteArray derived = platform::hmac_sha256(container_key.data(), container_key.size(),
                                               TAG_KEY_DOMAIN + container_id.toLatin1());
    platform::SecureBytes key = platform::SecureBytes::from(derived);
    platform::wipe(derived);
    return key;
}

ChainSealing::ChainSealing(const Blockchain& chain, const platform::SecureBytes& container_key,
                           const ChainSealer* sealer)
    : container_id_(chain_identity(chain)), sealer_(sealer) {
    if (container_id_.isEmpty()) container_id_ = new_container_id();
    tag_key_ = seal_tag_key(container_key, container_id_);
}

void ChainSealing::seal_last(Blockchain& chain) const {
    Block& block = chain.chain.back();
    ChainSeal seal;
    seal.container_id = container_id_;
    seal.position = static_cast<qsizetype>(chain.chain.size()) - 1;
    // The fingerprint is part of what is signed: the message names the key it is signed with.
    if (const QString signer = sealer_ ? sealer_->signer() : QString(); !signer.isEmpty()) {
        if (const std::optional<ChainSealer::Signature> signature = sealer_->sign(
                seal_message(seal.container_id, seal.position, block.hash, block.file_hash,
                             signer))) {
            seal.signer = signer;
            seal.signature = signature->bytes;
        }
    }
    seal.tag = tag_of(tag_key_, seal_message(seal.container_id, seal.position, block.hash,
                                             block.file_hash, seal.signer));
    block.seal = seal.text();
}

bool SealReport::head_verified() const {
    if (blocks.empty() || verdict == SealVerdict::Broken) return false;
    const BlockSealState& last = blocks.back();
    return last.kind == SealKind::Own || last.kind == SealKind::Trusted ||
           last.tag == TagCheck::Valid;
}

namespace {

// The most common identity among `seals` (ties to the later one); empty when none reads.
QString identity_of(const std::vector<std::optional<ChainSeal>>& seals) {
    std::map<QString, qsizetype> counts;
    QString best;
    qsizetype most = 0;
    for (const auto& seal : seals) {
        if (!seal) continue;
        if (const qsizetype n = ++counts[seal->container_id]; n >= most) {
            most = n;
            best = seal->container_id;
        }
    }
    return best;
}

// Runs `work(i)` for every i below `count`, spread over the machine's cores: checking the
// signatures of a long chain is most of what reading it costs. The first exception a worker
// meets is rethrown here once all have stopped.
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (threads == 1 || count < 64) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::mutex mutex;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            try {
                for (std::size_t i = t; i < count; i += threads) work(i);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
            }
        });
    }
    for (std::thread& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

QString chain_identity(const Blockchain& chain) {
    std::vector<std::optional<ChainSeal>> seals;
    seals.reserve(chain.chain.size());
    for (const Block& block : chain.chain) {
        if (!block.seal.isEmpty()) seals.push_back(ChainSeal::parse(block.seal));
    }
    return identity_of(seals);
}

SealReport inspect_seals(const Blockchain& chain, const QString& ciphertext_digest,
                         const ChainSealer* sealer, const platform::SecureBytes* container_key) {
    const std::size_t count = chain.chain.size();
    std::vector<std::optional<ChainSeal>> seals(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!chain.chain[i].seal.isEmpty()) seals[i] = ChainSeal::parse(chain.chain[i].seal);
    }
    SealReport report;
    report.container_id = identity_of(seals);
    report.tags_checked = container_key != nullptr;
    report.blocks.resize(count);
    std::optional<platform::SecureBytes> tag_key;
    if (container_key && !report.container_id.isEmpty())
        tag_key = seal_tag_key(*container_key, report.container_id);
    const std::size_t present = present_from(chain);
    const bool any_sealed = std::any_of(chain.chain.begin(), chain.chain.end(),
                                        [](const Block& b) { return !b.seal.isEmpty(); });

    // Each block on its own: the checks read only the block, its seal and what is shared.
    in_parallel(count, [&](std::size_t i) {
        const Block& block = chain.chain[i];
        BlockSealState& state = report.blocks[i];
        if (block.seal.isEmpty()) return;
        const std::optional<ChainSeal>& seal = seals[i];
        const auto index = static_cast<qsizetype>(i);
        if (const auto flaw = structural_flaw(block, seal, report.container_id, index,
                                              i >= present, ciphertext_digest)) {
            state.kind = SealKind::Broken;
            state.reason = *flaw;
            return;
        }
        const QByteArray message =
            seal_message(seal->container_id, index, block.hash, block.file_hash, seal->signer);
        state.kind = SealKind::PasswordOnly;
        if (!seal->signer.isEmpty()) {
            ChainSealer::Check check;
            if (sealer) {
                try {
                    check = sealer->check(message, {seal->signer, seal->signature});
                } catch (const std::exception&) {
                    // A key that cannot be used to check: nothing is said of who signed.
                }
            }
            switch (check.signer) {
            case ChainSealer::Signer::Own: state.kind = SealKind::Own; break;
            case ChainSealer::Signer::Trusted:
                state.kind = SealKind::Trusted;
                state.label = check.label;
                break;
            case ChainSealer::Signer::Unknown: state.kind = SealKind::UnknownKey; break;
            case ChainSealer::Signer::Broken:
                state.kind = SealKind::Broken;
                state.reason = QStringLiteral("署名が一致しません（封印の後で書き換えられています）");
                return;
            }
        }
        if (!tag_key) return;
        if (i < present) {
            state.tag = TagCheck::EarlierEncryption;
        } else if (platform::equal_constant_time(tag_of(*tag_key, message), seal->tag)) {
            state.tag = TagCheck::Valid;
        } else {
            state.kind = SealKind::Broken;
            state.reason = QStringLiteral("パスワードを知る人が付けた封印ではありません");
        }
    });
    for (const BlockSealState& state : report.blocks) {
        if (state.kind != SealKind::Broken) continue;
        ++report.broken;
        if (state.reason == u"パスワードを知る人が付けた封印ではありません") ++report.tag_failures;
    }
    report.verdict = !any_sealed                                  ? SealVerdict::Unsealed
                     : report.broken > 0                          ? SealVerdict::Broken
                     : report.blocks.back().kind == SealKind::None ? SealVerdict::TailUnsealed
                                                                   : SealVerdict::Sealed;
    return report;
}

QString seal_badge_text(const BlockSealState& state) {
    switch (state.kind) {
    case SealKind::None: return QStringLiteral("なし");
    case SealKind::PasswordOnly: return QStringLiteral("パスワードのみ");
    case SealKind::Own: return QStringLiteral("自分の鍵");
    case SealKind::Trusted: return state.label;
    case SealKind::UnknownKey: return QStringLiteral("不明な鍵");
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
    case SealKind::Broken: return QStringLiteral("封印が壊れています: %1").arg(state.reason);
    }
    switch (state.tag) {
    case TagCheck::NotChecked:
        if (state.kind != SealKind::None)
            text += QStringLiteral("\nパスワードの封印は復号のときに確かめます");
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
    case SealVerdict::Sealed: {
        const auto sealed = std::count_if(report.blocks.begin(), report.blocks.end(),
                                          [](const BlockSealState& s) {
                                              return s.kind != SealKind::None;
                                          });
        return sealed == total
                   ? QStringLiteral("封印: すべてのブロック（%1 個）の封印を確認しました").arg(total)
                   : QStringLiteral("封印: %1 個のうち %2 個のブロックの封印を確認しました（最後のブロックまで）")
                         .arg(total)
                         .arg(sealed);
    }
    case SealVerdict::TailUnsealed:
        return QStringLiteral("封印: 最後のブロックが封印されていません");
    case SealVerdict::Broken:
        return QStringLiteral("封印: %1 個のブロックの封印が壊れています").arg(report.broken);
    }
    return {};
}

QString tag_failure_text(const SealReport& report) {
    if (report.tag_failures == 0) return {};
    return QStringLiteral(
               "このファイルの履歴には、パスワードを知らない人が追記したブロックが %1 個あります。"
               "履歴が書き換えられている可能性があります。")
        .arg(report.tag_failures);
}

}  // namespace kessvane::container
