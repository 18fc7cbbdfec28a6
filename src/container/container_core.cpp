#include "container/container_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "container/blockchain.h"
#include "container/chain_seal.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_writer.h"
#include "container/history_record.h"
#include "container/history_takeover.h"
#include "container/part_opener.h"
#include "container/payload_stream.h"
#include "container/wavencode.h"
#include "container/write_back_copy.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/chunk_pipeline.h"
#include "platform/crypto.h"
#include "platform/crypto_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/resolved_path.h"
#include "platform/work.h"
#include "platform/xz_stream.h"

namespace kessvane::container {

namespace {

constexpr qsizetype CHUNK = platform::XZ_STORED_BLOCK_SIZE;
// Chunks in flight while encrypting: one per step and one spare, so that no step waits for a
// buffer while the slowest works (memory: PIPELINE_DEPTH × CHUNK).
constexpr int PIPELINE_DEPTH = 4;

void append_block(Blockchain& chain, const QString& operation, const QString& digest,
                  const QString& memo) {
    const QString last = chain.chain.empty() ? QStringLiteral("0") : chain.chain.back().hash;
    chain.add_block(Block(digest, last, operation, digest, platform::user_name(), memo));
}

// Appends a block and seals it (chain_seal.h) under `container_key`.
void append_sealed_block(Blockchain& chain, const QString& operation, const QString& digest,
                         const QString& memo, const platform::SecureBytes& container_key,
                         const ChainSigner* signer) {
    const ChainSealing sealing(chain, container_key, signer);
    append_block(chain, operation, digest, memo);
    sealing.seal_last(chain);
}

// A seal's text is longer than this for no key a signer signs with (RSA up to 8192 bits): the
// stand-in for the seal of a block whose digest is not known yet.
constexpr qsizetype SEAL_TEXT_BOUND = 1400;

// A WAV file's sizes are 32-bit: refuse a source that cannot fit before any work is done.
void require_wav_fits(qint64 source_size) {
    const qint64 xz_bound = source_size + source_size / 1024 + (qint64{1} << 20);
    if (2 * xz_bound > qint64{UINT32_MAX} - 36) {
        throw platform::Error(QStringLiteral("WAV ファイルに収まらない大きさです"));
    }
}

// Ends a write-back whose blocks before the chain are in `out` byte for byte: only the chain
// block, the index and the footer are new.
void append_chain(platform::AtomicFile& out, const std::vector<platform::XzBlockRecord>& copied,
                  const Blockchain& chain) {
    platform::XzWriter xz([&out](QByteArrayView b) { out.write(b); },
                          platform::XzWriter::Header::AlreadyWritten);
    xz.adopt(copied);
    xz.compressed(chain_part(chain));
    xz.finish();
}

// Prepares the .vqel with the extended chain (committed by the caller). Laid out as this program
// writes it (one xz stream whose last block is the chain), the blocks before the chain are copied
// byte for byte (`early` may hold them already) and only the chain block, index and footer are
// new; any other container is re-encoded.
std::unique_ptr<platform::AtomicFile> chain_written_back(platform::InputFile& file,
                                                         qint64 marker_at, const Blockchain& chain,
                                                         const platform::Work& work,
                                                         WriteBackCopy* early) {
    if (early) {
        if (std::optional<WriteBackCopy::Copied> copied = early->take(marker_at)) {
            append_chain(*copied->file, copied->blocks, chain);
            return std::move(copied->file);
        }
    }
    // file.path() is the resolved container: a link the user named stays a link.
    auto prepared =
        std::make_unique<platform::AtomicFile>(file, file.path(), platform::FileMode::LikeSource);
    platform::AtomicFile& out = *prepared;
    out.leave_out_of_cache();
    const auto blocks = platform::xz_single_stream_blocks(file);
    if (blocks && !blocks->empty() && blocks->back().uncompressed_offset == marker_at) {
        out.copy_from(file, 0, blocks->back().file_offset);
        append_chain(out, std::vector<platform::XzBlockRecord>(blocks->begin(), blocks->end() - 1),
                     chain);
        return prepared;
    }
    platform::XzWriter xz([&out](QByteArrayView b) { out.write(b); });
    QByteArray pending;  // whole stored blocks, as a fresh encoding of the part would have them
    qint64 left = marker_at;
    file.seek(0);
    work.enter(platform::Phase::Recording);
    read_payload(file, platform::ContainerForm::Xz, work, [&](QByteArrayView bytes) {
        const qsizetype take = static_cast<qsizetype>(std::min<qint64>(left, bytes.size()));
        left -= take;
        pending.append(bytes.first(take));
        if (pending.size() >= CHUNK) {
            xz.stored(QByteArrayView(pending).first(CHUNK));
            pending.remove(0, CHUNK);
        }
    });
    xz.stored(pending);
    xz.compressed(chain_part(chain));
    xz.finish();
    return prepared;
}

QString chain_full_text(const QString& container) {
    return QStringLiteral(
               "既存の暗号化ファイルのブロックチェーンが上限（%1 ブロック / %2 MiB）に達するため、"
               "履歴を引き継げません。暗号化を中止しました。\n"
               "既存のファイルを別の場所へ移してから、もう一度暗号化してください:\n%3")
        .arg(MAX_CHAIN_BLOCKS)
        .arg(MAX_CHAIN_TEXT_BYTES >> 20)
        .arg(QDir::toNativeSeparators(container));
}

// The history half of a decryption, once the content is open: the chain as read beside it
// (or why it could not be), the ciphertext's digest and where the chain part begins.
struct ReadHistory {
    std::optional<Blockchain> chain;
    QString trouble;  // why the chain could not be read (no chain)
    QString ciphertext_digest;
    qint64 marker_at = 0;
};

struct ExtendedHistory {
    ChainUpdate update = ChainUpdate::Extended;
    QString reason;
    std::optional<SealReport> seals;
    std::optional<Blockchain> chain;  // extended by one sealed Decrypt block (Extended)
    // The container with the extended chain, committed by the caller once the plaintext is.
    std::unique_ptr<platform::AtomicFile> rewritten;
};

// Checks the seals of the chain read (the password tags with `container_key`) and, when they
// hold and the chain is this ciphertext's, appends a sealed Decrypt block and prepares the
// container with it (from `early`'s copy of the encrypted part when it holds one). Anything else
// leaves the container as it is and says why.
ExtendedHistory extended_history(platform::InputFile& file, platform::ContainerForm form,
                                 const ReadHistory& read,
                                 const platform::SecureBytes& container_key, const QString& memo,
                                 const ChainKeys& keys, const platform::Work& work,
                                 WriteBackCopy* early) {
    ExtendedHistory history;
    if (!read.chain) {
        history.update = ChainUpdate::Unreadable;
        history.reason = read.trouble;
        return history;
    }
    history.chain = read.chain;
    Blockchain& chain = *history.chain;
    const QString& digest = read.ciphertext_digest;
    history.seals = inspect_seals(chain, digest, keys.verifier.get(), &container_key);
    if (!chain_records_ciphertext(chain, digest)) {
        history.update = ChainUpdate::Foreign;
    } else if (!history.seals->fit_to_extend()) {
        history.update = ChainUpdate::Unverified;
    } else if (form == platform::ContainerForm::Wav) {
        history.update = ChainUpdate::NotKept;
    } else {
        append_sealed_block(chain, QStringLiteral("Decrypt"), digest, memo, container_key,
                            keys.signer.get());
        if (!chain_fits(chain)) history.update = ChainUpdate::Full;
    }
    if (history.update != ChainUpdate::Extended) return history;
    // Prepared before the plaintext takes its name, so that a cancel still leaves nothing;
    // a container that cannot be written (a read-only folder) must not cost the plaintext.
    try {
        history.rewritten = chain_written_back(file, read.marker_at, chain, work, early);
    } catch (const std::exception& e) {
        history.update = ChainUpdate::WriteBackFailed;
        history.reason = platform::error_text(e);
    }
    return history;
}

// Moves the container at `path` to kept_aside_path, never over a file already there; false
// when there was none.
bool keep_earlier_aside(const QString& path) {
    const QString aside = kept_aside_path(path);
    if (!QFileInfo::exists(path)) return false;
    if (QFileInfo::exists(aside) || !QFile::rename(path, aside)) {
        throw platform::Error(
            QStringLiteral("それまでの暗号化ファイルを残せないため、暗号化を中止しました"
                           "（「%1」がすでにあるか、名前を変えられません）。")
                .arg(QDir::toNativeSeparators(aside)));
    }
    return true;
}

DecryptResult refused(DecryptOutcome outcome, const QString& reason = QString()) {
    DecryptResult result;
    result.outcome = outcome;
    result.reason = reason;
    return result;
}

}  // namespace

QString kept_aside_path(const QString& container) {
    return container + QStringLiteral(".old");
}

EncryptedContainer encrypt_container(const EncryptRequest& request, const platform::Work& work) {
    require_memo_fits(request.memo);
    platform::InputFile source(request.walked ? *request.walked
                                              : platform::WalkedFile{request.source, {},
                                                                     platform::Links::Follow});
    if (request.form == platform::ContainerForm::Wav) require_wav_fits(source.size());
    const QString earlier = request.source + platform::kind_suffix(platform::FileKind::Vqel);
    work.enter(platform::Phase::Reading);
    // A walked file's earlier container is read in the folder the file was read in, as itself.
    TakenOverHistory earlier_history =
        request.history
            ? *request.history
            : history_to_take_over(earlier, request.password, request.keys.verifier.get(), work,
                                   request.walked ? &source : nullptr);
    Blockchain chain = std::move(earlier_history.chain);
    {
        // The digest is known only at the end; its length is fixed, so the check is exact now.
        Blockchain probe = chain;
        append_block(probe, QStringLiteral("Encrypt"), QString(2 * platform::SHA256_SIZE, u'0'),
                     request.memo);
        probe.chain.back().seal = QString(SEAL_TEXT_BOUND, u'x');
        if (!chain_fits(probe)) throw platform::Error(chain_full_text(earlier));
    }

    const QByteArray salt = platform::random_bytes(SALT_SIZE);
    const QByteArray nonce = platform::random_bytes(platform::GCM_NONCE_SIZE);
    SealKey seal{salt, derive_key(request.password, salt)};
    platform::GcmStream gcm(platform::GcmStream::Direction::Encrypt, seal.key, nonce);
    platform::Sha256Stream digest;

    const QString output = request.source + platform::kind_suffix(platform::kind_of(request.form));
    ContainerWriter writer(source, output, request.form);
    writer.part(salt + nonce);
    work.enter(platform::Phase::Encrypting);
    work.begin(source.size());
    // Reading and sealing, writing, and the digest of the ciphertext overlap: on a fast disk the
    // encryption then takes about as long as the slowest of them, not their sum. The cipher is
    // in the first step: a chunk leaves this thread encrypted, never as plaintext.
    platform::run_chunk_pipeline(
        CHUNK, PIPELINE_DEPTH,
        [&](char* into, qsizetype capacity) {
            const qint64 n = source.read(into, capacity);
            gcm.update(QByteArrayView(into, n), into);
            work.advance(n);
            return static_cast<qsizetype>(n);
        },
        {[&writer](QByteArrayView chunk) { writer.part(chunk); },
         [&digest](QByteArrayView chunk) { digest.update(chunk); }});
    writer.part(gcm.finish_encrypt());
    append_sealed_block(chain, QStringLiteral("Encrypt"), digest.hex_digest(), request.memo,
                        seal.key, request.keys.signer.get());
    const bool keep_aside = request.earlier == EarlierContainer::KeptAside &&
                            earlier_history.because == NotTaken::Unverified && output == earlier;
    writer.finish(chain, [&] {
        // The last step before the new container takes the name: everything that can fail
        // has, and a failure here still leaves the earlier container where it was.
        if (keep_aside && keep_earlier_aside(earlier)) {
            earlier_history.not_taken +=
                QStringLiteral("\nそれまでの暗号化ファイルは「%1」として残しました。")
                    .arg(QDir::toNativeSeparators(kept_aside_path(earlier)));
        }
        if (request.before_publish) request.before_publish();
    });
    remember_sealed_history(output, chain);
    return {output, std::move(seal), source.identity(),
            request.walked ? request.walked->links : platform::Links::Follow,
            std::move(earlier_history.not_taken)};
}

DecryptResult decrypt_container(const QString& container, const QByteArray& password,
                                const QString& memo, const platform::Work& work,
                                const ChainKeys& keys, const std::function<void()>& before_publish,
                                const platform::WalkedFile* walked) {
    require_memo_fits(memo);
    const platform::ContainerForm form = platform::container_form(container);
    const bool wav = form == platform::ContainerForm::Wav;
    platform::InputFile file(walked ? *walked
                                    : platform::WalkedFile{platform::resolved_path(container), {},
                                                           platform::Links::Follow});
    const QString output_path = decrypted_output_path(container);
    std::optional<platform::AtomicFile> output;
    // With no name of its own the plaintext is not kept: the outcome is still told as usual.
    // A plaintext is for its owner alone, whatever the container's bits were.
    if (output_path != container) {
        if (walked) {
            output.emplace(file, output_path, platform::FileMode::OwnerOnly);
        } else {
            output.emplace(output_path, platform::FileMode::OwnerOnly);
        }
        // Nothing here reads the plaintext again.
        output->leave_out_of_cache();
    }

    // Kept for the password tags of the chain's seals.
    std::optional<platform::SecureBytes> container_key;
    PartOpener opener(
        [&password, &container_key](const QByteArray& salt) {
            container_key = derive_key(password, salt);
            return platform::SecureBytes(container_key->data(), container_key->size());
        },
        output ? &*output : nullptr, PartOpener::Digest::Keep);
    PayloadSplitter splitter([&opener](QByteArrayView bytes) { opener.feed(bytes); });
    // The .vqel's write-back copies the encrypted part as it is: that copy runs beside the
    // decryption (and is thrown away when the chain is not extended after all).
    std::optional<WriteBackCopy> early_copy;
    if (!wav && output) early_copy.emplace(file);
    // Once the marker has been seen the encrypted part is whole: whatever goes wrong after it
    // costs the chain, not the content.
    std::optional<QString> chain_trouble;
    try {
        work.enter(platform::Phase::Decrypting);
        read_payload(file, form, work, [&splitter](QByteArrayView b) { splitter.feed(b); });
    } catch (const platform::FileError&) {
        throw;
    } catch (const platform::Error& e) {
        if (splitter.found()) {
            chain_trouble = platform::error_text(e);
        } else if (wav) {
            return refused(DecryptOutcome::WavUnreadable, platform::error_text(e));
        } else if (dynamic_cast<const platform::InvalidDataError*>(&e)) {
            return refused(DecryptOutcome::InvalidFormat, platform::error_text(e));
        } else {
            throw;
        }
    }
    if (!splitter.found()) {
        return refused(DecryptOutcome::InvalidFormat,
                       QStringLiteral("ブロックチェーンデータが不正です: 区切りが見つかりません"));
    }
    std::optional<Blockchain> chain;
    if (!chain_trouble) {
        try {
            chain = chain_of_text(splitter.chain_text());
        } catch (const platform::InvalidDataError& e) {
            chain_trouble = platform::error_text(e);
        }
    }
    if (!opener.finish()) return refused(DecryptOutcome::WrongPassword);
    if (!output) return refused(DecryptOutcome::NoOutputName);

    DecryptResult result{DecryptOutcome::Decrypted, output_path, {}, ChainUpdate::Extended, {}, {}};
    // The content is open; what becomes of its history is decided apart from it.
    const ReadHistory read{std::move(chain), chain_trouble.value_or(QString()),
                           opener.ciphertext_digest(), splitter.marker_at()};
    ExtendedHistory history = extended_history(file, form, read, *container_key, memo, keys, work,
                                               early_copy ? &*early_copy : nullptr);
    // Nothing to write back: the copy begun for it stops now, not after the plaintext's sync.
    if (history.update != ChainUpdate::Extended) early_copy.reset();
    result.chain = history.update;
    result.chain_reason = std::move(history.reason);
    result.seals = std::move(history.seals);
    std::unique_ptr<platform::AtomicFile>& rewritten = history.rewritten;
    // Everything is prepared: from here on nothing is cancelled halfway.
    work.check();
    output->commit(before_publish);
    if (rewritten) {
        try {
            file.close();  // Windows replaces no file that is still open
            rewritten->commit();
            remember_sealed_history(file.path(), *history.chain);
        } catch (const std::exception& e) {
            result.chain = ChainUpdate::WriteBackFailed;
            result.chain_reason = platform::error_text(e);
        }
    }
    return result;
}

DecryptResult decrypt_container_with_any(const QString& container, const QByteArray& password,
                                         const std::vector<QByteArray>& earlier,
                                         const QString& memo, const platform::Work& work,
                                         const ChainKeys& keys,
                                         const std::function<void()>& before_publish,
                                         const platform::WalkedFile* walked) {
    DecryptResult result =
        decrypt_container(container, password, memo, work, keys, before_publish, walked);
    for (auto it = earlier.begin();
         it != earlier.end() && result.outcome == DecryptOutcome::WrongPassword; ++it)
        result = decrypt_container(container, *it, memo, work, keys, before_publish, walked);
    return result;
}

}  // namespace kessvane::container
