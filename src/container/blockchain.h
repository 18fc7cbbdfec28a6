#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

#include "container/timestamp.h"

namespace kessvane::container {

// Separates a container's encrypted part from its chain text; containers are split at its
// first occurrence.
inline constexpr char BLOCKCHAIN_HEADER[] = "BLOCKCHAIN_DATA_START\n";
inline constexpr qsizetype BLOCKCHAIN_HEADER_SIZE = sizeof(BLOCKCHAIN_HEADER) - 1;

// What a chain may take, whatever its container claims: its text is read into memory and
// parsed whole, so both are capped. A chain gains one block per encryption or decryption;
// these allow many thousands of them.
// A sealed block takes about 0.9 KiB of text (chain_seal.h): the cap leaves room for as many
// sealed blocks as MAX_CHAIN_BLOCKS.
inline constexpr qsizetype MAX_CHAIN_TEXT_BYTES = qsizetype{24} << 20;
inline constexpr qsizetype MAX_CHAIN_BLOCKS = 20000;
// The longest memo a new block takes, in characters. Every block repeats its memo, escaped;
// without a bound a few dozen operations with a long memo fill the cap above, and the owner's
// own container would be refused.
inline constexpr qsizetype MAX_MEMO_CHARS = 1000;

// The member after "hash" that carries a block's seal.
inline constexpr char SEAL_MEMBER[] = "seal";

// One audit record: an encryption or decryption of a container.
class Block {
public:
    // A new block stamped with the current UTC time; its hash is computed at once.
    Block(QString data, QString previous_hash, QString operation_type, QString file_hash,
          QString user, QString memo);
    // A block as it was stored: timestamp and hash are taken as they stand.
    static Block restore(Timestamp timestamp, QString data, QString previous_hash,
                         QString operation_type, QString file_hash, QString user, QString memo,
                         QString hash);

    // SHA-256 (hex) over the UTF-8 of the seven fields before `hash`, concatenated.
    QString calculate_hash() const;
    // The eight members in their stored order, the timestamp in canonical text.
    std::vector<std::pair<QString, QString>> to_dict() const;

    Timestamp timestamp;
    QString data;
    QString previous_hash;
    QString operation_type;
    QString file_hash;
    QString user;
    QString memo;
    QString hash;
    // The block's seal (chain_seal.h) as stored, after "hash"; empty: none. Outside the hash and
    // the eight members: a reader that knows only those passes over it, and this one writes it
    // back exactly as it was read.
    QString seal;

private:
    Block() = default;
};

// The audit chain of one container, oldest block first.
class Blockchain {
public:
    std::vector<Block> chain;

    // Links `block` to the last block (or to "0"), recomputes its hash and appends it.
    void add_block(Block block);
    // The chain as indented, ASCII-only JSON text; "[]" when empty. A block's seal follows its
    // eight members.
    QString to_json() const;
    // Reads a chain written by to_json (or by a compatible writer). Stored hashes, links and
    // seals are kept as they are; members other than the eight and "seal" are passed over. Throws
    // InvalidDataError on any deviation from the format.
    static Blockchain from_json(const QString& text);
    // Every block after the first links to its predecessor's stored hash and hashes to its own.
    bool is_chain_valid() const;
};

// True when `memo` is within MAX_MEMO_CHARS (counted in characters, not UTF-16 units).
bool memo_fits(const QString& memo);
// The message for a memo over the limit.
QString memo_too_long_text();
// Throws Error with memo_too_long_text() for a memo over the limit.
void require_memo_fits(const QString& memo);

// True when a reader would take `chain` as written: within both caps above. Writers check
// this before they write, so that no container ends up with a chain its owner cannot read.
bool chain_fits(const Blockchain& chain);

// True when the chain's record of the ciphertext is `digest` (hex): the last Encrypt block and
// every block after it (every block, when there is no Encrypt block) name it as both `data`
// and `file_hash`. An empty chain records nothing and so contradicts nothing. False means the
// chain was made for another ciphertext: another file's history, or an old version's.
bool chain_records_ciphertext(const Blockchain& chain, const QString& digest);

// Reads a chain text as it follows the marker (UTF-8). Throws InvalidDataError when it is
// not UTF-8, too large, or cannot be read as a chain.
Blockchain chain_of_text(QByteArrayView bytes);

}  // namespace kessvane::container
