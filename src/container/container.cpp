#include "container.h"

#include "container/blockchain.h"
#include "container/container_format.h"
#include "container/wavencode.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/xz.h"
#include "storage/load_conf.h"

namespace kessvane {

namespace {

const QString ERROR_TITLE = QStringLiteral("エラー");
const QString DONE_TITLE = QStringLiteral("完了");

// A view that shares `bytes` without copying; `bytes` must outlive it.
QByteArray shared(QByteArrayView bytes) {
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

QString last_hash(const Blockchain& chain) {
    return chain.chain.empty() ? QStringLiteral("0") : chain.chain.back().hash;
}

void append_block(Blockchain& chain, const QString& operation, const QString& digest,
                  const QString& memo) {
    chain.add_block(Block(digest, last_hash(chain), operation, digest, user_name(), memo));
}

// The encrypted part of a payload in the pieces that sealing gives.
struct Sealed {
    QByteArray salt_and_nonce;
    GcmSealed gcm;
};

Sealed seal(const QByteArray& password, QByteArray plaintext) {
    const QByteArray salt = random_bytes(SALT_SIZE);
    const SecureBytes key = derive_key(password, salt);
    const QByteArray nonce = random_bytes(NONCE_SIZE);
    Sealed sealed{salt + nonce, aes256_gcm_seal(key, nonce, plaintext)};
    return sealed;
}

// The ciphertext inside an encrypted part.
QByteArrayView ciphertext_of(QByteArrayView part) {
    return part.sliced(SALT_SIZE + NONCE_SIZE, part.size() - SEAL_OVERHEAD);
}

// Opens an encrypted part; false when it is too short or does not authenticate.
bool open_sealed(const QByteArray& password, QByteArrayView part, QByteArray& plaintext) {
    if (part.size() < SEAL_OVERHEAD) return false;
    SecureBytes key = derive_key(password, shared(part.first(SALT_SIZE)));
    return aes256_gcm_open(key, shared(part.sliced(SALT_SIZE, NONCE_SIZE)),
                           shared(ciphertext_of(part)), shared(part.last(TAG_SIZE)), plaintext);
}

// The payload of a container; read and xz failures propagate, a WAV that cannot be restored
// is answered with a box and gives nothing.
std::optional<QByteArray> payload_of(Context& ctx, const QString& container, bool wav) {
    if (!wav) return xz_decompress(read_file(container));
    QByteArray wav_bytes = read_file(container);
    try {
        return wav_bytes_to_binary(std::move(wav_bytes));
    } catch (const std::exception&) {
        ctx.prompts.error(ctx.owner, ERROR_TITLE, QStringLiteral("WAVデータの復元に失敗しました"));
        return std::nullopt;
    }
}

// A container whose name holds neither suffix would be overwritten by its own plaintext.
QString no_output_name_text(const QString& container) {
    return QStringLiteral(
               "復号先のファイル名を決められません。\n"
               "ファイル名に .vqel も .vqelwav も含まれていないため、"
               "復号したデータで元のファイルを上書きしてしまいます:\n") +
           container;
}

}  // namespace

void encrypt(Context& ctx, const QString& password, const QString& memo, bool wav) {
    const QString source =
        ctx.prompts.open_file(ctx.owner, QStringLiteral("暗号化するファイルを選択"), QString());
    if (source.isEmpty()) return;
    if (passchk(memo, password)) {
        ctx.prompts.warning(
            ctx.owner, QStringLiteral("警告"),
            QStringLiteral("メモにパスワードが含まれています。\nセキュリティの都合上、"
                           "メモにパスワードを含めない事を推奨します"));
    }
    QByteArray pw = password_bytes(password);
    const Sealed sealed = seal(pw, read_file(source));
    wipe(pw);
    const QString digest = sha256_hex(sealed.gcm.ciphertext);

    const QString vqel = source + QStringLiteral(".vqel");
    Blockchain chain = chain_to_take_over(vqel);
    append_block(chain, QStringLiteral("Encrypt"), digest, memo);

    const QString output = wav ? source + QStringLiteral(".vqelwav") : vqel;
    write_container(output, {sealed.salt_and_nonce, sealed.gcm.ciphertext, sealed.gcm.tag}, chain,
                    wav);

    // The container is on disk in full; only now may the source go.
    delete_file(ctx, source, load_config());
    ctx.prompts.info(ctx.owner, DONE_TITLE, QStringLiteral("暗号化完了:\n") + output);
}

DecryptStatus decrypt(Context& ctx, const std::optional<QString>& path, const QString& password,
                      const QString& memo) {
    QString container = path.value_or(QString());
    if (container.isEmpty()) {
        container =
            ctx.prompts.open_file(ctx.owner, QStringLiteral("復号化する.vqelファイルを選択"),
                                  QStringLiteral("Encrypted Files (*.vqel*)"));
        if (container.isEmpty()) return DecryptStatus::Done;
    }
    const bool wav = is_wav_container(container);
    std::optional<QByteArray> payload = payload_of(ctx, container, wav);
    if (!payload) return DecryptStatus::Done;

    Blockchain chain;
    qsizetype marker_at = 0;
    try {
        chain = chain_of_payload(*payload, &marker_at);
    } catch (const InvalidDataError&) {
        ctx.prompts.error(ctx.owner, ERROR_TITLE, QStringLiteral("ファイル形式が不正です"));
        return DecryptStatus::Retry;
    }
    const QByteArrayView part = QByteArrayView(*payload).first(marker_at);

    QByteArray pw = password_bytes(password);
    QByteArray plaintext;
    const bool opened = open_sealed(pw, part, plaintext);
    wipe(pw);
    if (!opened) {
        ctx.prompts.error(
            ctx.owner, ERROR_TITLE,
            QStringLiteral("復号失敗：パスワードが間違っているか、ファイルが改ざんされています。"));
        return DecryptStatus::Retry;
    }
    const QString output = decrypted_output_path(container);
    if (output == container) {
        ctx.prompts.error(ctx.owner, ERROR_TITLE, no_output_name_text(container));
        return DecryptStatus::Done;
    }
    write_file_atomic(output, plaintext);
    plaintext = QByteArray();

    append_block(chain, QStringLiteral("Decrypt"), sha256_hex(shared(ciphertext_of(part))), memo);
    if (!wav) write_container(container, {part}, chain, false);
    ctx.prompts.info(ctx.owner, DONE_TITLE, QStringLiteral("復号化完了:\n") + output);
    return DecryptStatus::Done;
}

}  // namespace kessvane
