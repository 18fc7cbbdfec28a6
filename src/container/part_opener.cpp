/*
 * Decrypts or hashes an encrypted part arriving in pieces of whatever size, by counting off the
 * salt and nonce and holding back what may be the tag. PartOpener creates its cipher once the head
 * is complete and settles the tag in finish(); plaintext reaches the output before that, so the
 * caller must discard it when finish() returns false. CiphertextDigest cuts the part at the same
 * places, so both hash the same bytes.
 */
#include "container/part_opener.h"

#include "container/container_format.h"
#include "container/held_tail.h"
#include "platform/atomic_file.h"

namespace kessvane::container {

PartOpener::PartOpener(KeyForSalt key_for_salt, platform::AtomicFile* output, Digest digest)
    : key_for_salt_(std::move(key_for_salt)), output_(output) {
    if (digest == Digest::Keep) sha_.emplace();
}

PartOpener::~PartOpener() {
    platform::wipe(plain_);
}

void PartOpener::feed(QByteArrayView bytes) {
    size_ += bytes.size();
    if (head_.size() < SALT_SIZE + platform::GCM_NONCE_SIZE) {
        const qsizetype take =
            std::min(bytes.size(), SALT_SIZE + platform::GCM_NONCE_SIZE - head_.size());
        head_.append(bytes.first(take));
        bytes = bytes.sliced(take);
        // Happens once, before any ciphertext can reach open(), which uses gcm_ unchecked.
        if (head_.size() == SALT_SIZE + platform::GCM_NONCE_SIZE) start();
    }
    if (bytes.isEmpty()) return;
    // The last bytes may be the tag: they are opened only once more follows.
    pass_all_but_tail(held_, bytes, platform::GCM_TAG_SIZE,
                      [this](QByteArrayView part) { open(part); });
}

bool PartOpener::finish() {
    // There is no cipher when the part ended inside the salt or nonce.
    if (size_ < SEAL_OVERHEAD || !gcm_) return false;
    return gcm_->finish_decrypt(held_);
}

void PartOpener::start() {
    const platform::SecureBytes key = key_for_salt_(head_.first(SALT_SIZE));
    gcm_.emplace(platform::GcmStream::Direction::Decrypt, key,
                 QByteArrayView(head_).sliced(SALT_SIZE));
}

void PartOpener::open(QByteArrayView ciphertext) {
    if (ciphertext.isEmpty()) return;
    if (sha_) sha_->update(ciphertext);
    plain_.resize(ciphertext.size());
    gcm_->update(ciphertext, plain_.data());
    if (output_) output_->write(plain_);
}

void CiphertextDigest::feed(QByteArrayView bytes) {
    // Becomes 0 once the whole head has been passed over.
    const qsizetype skip =
        std::min(bytes.size(), qsizetype{SALT_SIZE + platform::GCM_NONCE_SIZE} - head_);
    head_ += skip;
    bytes = bytes.sliced(skip);
    if (bytes.isEmpty()) return;
    pass_all_but_tail(held_, bytes, platform::GCM_TAG_SIZE,
                      [this](QByteArrayView part) { sha_.update(part); });
}

}  // namespace kessvane::container
