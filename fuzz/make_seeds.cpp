// Writes small valid inputs for every fuzz target into <folder>/<target>/, made with the
// program's own writers so that they follow the formats as the program writes them today:
//   fuzz_make_seeds <folder>
// scripts/fuzz.sh runs it before each campaign; the seeds are not kept in the repository.
#include <openssl/encoder.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdio>

#include "container/container_core.h"
#include "container/container_format.h"
#include "container/payload_stream.h"
#include "fuzz_support.h"
#include "keys/rqel_file.h"
#include "keys/rsa_key.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "support/whole_buffer_container.h"
#include "support/whole_buffer_xz.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::keys;
using namespace kessvane::test;

namespace {

// The password of fuzz_decrypt_container.
constexpr char PASSWORD[] = "correct horse";

// Set once by main before the first seed is written; every call of seed builds its path from it.
QString out_dir;

// An existing seed of the same name is overwritten. The result of mkpath is not looked at, because
// a folder that could not be made shows up as a failed open just below.
void seed(const char* target, const QString& name, const QByteArray& bytes) {
    const QString dir = out_dir + u'/' + QLatin1StringView(target);
    QDir().mkpath(dir);
    QFile file(dir + u'/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail("cannot write a seed");
}

// Repeats a to z, so the content depends on the size alone: 28 gives the alphabet followed by ab,
// and 0 gives an empty array.
QByteArray plaintext(int size) {
    QByteArray text;
    for (int i = 0; i < size; ++i) text.append(static_cast<char>('a' + i % 26));
    return text;
}

// The whole payload of a container: encrypted part, marker and chain text.
QByteArray payload_of(const QString& path) {
    InputFile file(path);
    QByteArray payload;
    read_payload(file, container_form(path), Work(),
                 [&payload](QByteArrayView b) { payload.append(b); });
    return payload;
}

// Seals each size in both forms, then cuts every container into seeds for several targets: the
// file as it is, its chain text, and its payload behind a set of piece sizes. Size 0 covers the
// empty plaintext.
void containers() {
    const QString scratch = fuzz::private_path(QStringLiteral("plain"));
    for (const int size : {0, 1, 100, 5000}) {
        for (const ContainerForm form : {ContainerForm::Xz, ContainerForm::Wav}) {
            const bool wav = form == ContainerForm::Wav;
            write_file_atomic(scratch, plaintext(size));
            const QString c =
                encrypt_container({scratch, PASSWORD, QStringLiteral("memo"), form}, Work()).path;
            const QString name =
                QStringLiteral("sealed_%1%2").arg(size).arg(kind_suffix(kind_of(form)));
            const QByteArray bytes = read_file(c);
            seed(wav ? "fuzz_wav" : "fuzz_container_reader", name, bytes);
            // Both forms go to this one target, which tells them apart by the leading RIFF and not
            // by the seed's name.
            seed("fuzz_decrypt_container", name, bytes);
            const QByteArray payload = payload_of(c);
            const qsizetype marker = find_blockchain_header(payload);
            // The chain text starts right after the marker, so the marker's own length is skipped
            // as well.
            seed("fuzz_chain_text", QStringLiteral("chain_%1").arg(name),
                 payload.sliced(marker + BLOCKCHAIN_HEADER_SIZE));
            // The target takes the first eight bytes as piece sizes, each 1 + byte % 64: 0x05
            // gives 6, 0x3f gives 64, and the last, 0x07, gives 8 and repeats until the payload
            // ends. Without this prefix the start of the payload itself would be used up as sizes.
            seed("fuzz_payload_splitter", QStringLiteral("cut_%1").arg(name),
                 QByteArray("\x05\x0b\x15\x01\x3f\x02\x10\x07", 8) + payload);
            if (!wav && size == 100) {
                // The layout of other writers: the whole payload in one compressed block.
                seed("fuzz_container_reader", QStringLiteral("one_block.vqel"),
                     xz_compress(payload));
                seed("fuzz_decrypt_container", QStringLiteral("one_block.vqel"),
                     xz_compress(payload));
            }
            // An encryption that finds an earlier container takes over its chain, as the
            // three-block seed below does on purpose. Removing the container lets each one start a
            // chain of its own.
            QFile::remove(c);
        }
    }
    // A chain of three blocks: encrypted twice (the second takes the chain over), decrypted
    // once with the chain written back.
    write_file_atomic(scratch, plaintext(10));
    encrypt_container({scratch, PASSWORD, QStringLiteral("one")}, Work());
    const QString c = encrypt_container({scratch, PASSWORD, QStringLiteral("two")}, Work()).path;
    // The text three goes into the block that this decryption adds. The block is written back into
    // the container, so the file must be read only after this call.
    decrypt_container(c, PASSWORD, QStringLiteral("three"), Work());
    seed("fuzz_container_reader", QStringLiteral("three_blocks.vqel"), read_file(c));
    seed("fuzz_decrypt_container", QStringLiteral("three_blocks.vqel"), read_file(c));
    const QByteArray payload = payload_of(c);
    seed("fuzz_chain_text", QStringLiteral("three_blocks"),
         payload.sliced(find_blockchain_header(payload) + BLOCKCHAIN_HEADER_SIZE));
    seed("fuzz_chain_text", QStringLiteral("empty"), "[]");
    // rqel_files uses the name plain again, so nothing may be left here for it to meet.
    fuzz::clear_private_dir();
}

void timestamps() {
    // The texts differ in what a parser has to tell apart: fractions of one, three and six digits,
    // offsets written as Z, with a colon and without one, a negative offset, a leap day and the
    // year 1.
    const char* const texts[] = {"2026-01-01 00:00:00.000000+00:00", "2024-02-29 23:59:59.5Z",
                                 "1999-12-31 12:34:56.123+0930", "0001-01-01 00:00:00.1-23:59"};
    int i = 0;
    for (const char* t : texts) seed("fuzz_timestamp", QStringLiteral("t%1").arg(i++), t);
}

// Sealed for the test key because fuzz_rqel unwraps with that same key; with another one the seeds
// would not get past the unwrapping to the sealed part. The one output path is overwritten for
// each size and read straight after sealing.
void rqel_files() {
    const PKey key = fuzz::test_private_key();
    const QString scratch = fuzz::private_path(QStringLiteral("plain"));
    const QString sealed = fuzz::private_path(QStringLiteral("plain.rqel"));
    for (const int size : {0, 1, 100, 5000}) {
        write_file_atomic(scratch, plaintext(size));
        seal_file_for_key(key.get(), scratch, sealed, Work());
        seed("fuzz_rqel", QStringLiteral("sealed_%1.rqel").arg(size), read_file(sealed));
    }
    fuzz::clear_private_dir();
}

// The signed text must stay byte for byte the content of signed.txt in fuzz_signature. That target
// makes its own signature from the same key and text, and the true seeds verify only while both
// agree.
void signatures() {
    const QByteArray sig =
        rsa_sign_sha256(fuzz::test_private_key().get(), sha256("a file that was signed\n"));
    const QByteArray b64 = sig.toBase64();
    QByteArray wrapped;
    // Lines of 64 characters, each closed by CR LF, the last one included; mid returns just what
    // is left when fewer than 64 remain.
    for (qsizetype at = 0; at < b64.size(); at += 64) wrapped += b64.mid(at, 64) + "\r\n";
    seed("fuzz_signature", QStringLiteral("true.sig"), b64);
    seed("fuzz_signature", QStringLiteral("true_wrapped.sig"), wrapped);
    QByteArray other = sig;
    // One flipped bit keeps the length and the Base64 form valid, so this seed passes the decoder
    // and has to be turned down by the signature check itself.
    other[0] = static_cast<char>(other[0] ^ 1);
    seed("fuzz_signature", QStringLiteral("flipped.sig"), other.toBase64());
    // Four Base64 characters decode to three bytes: readable, but far too short for an RSA
    // signature.
    seed("fuzz_signature", QStringLiteral("short.sig"), "QUJD\n");
}

// The selection says which parts of the key are written, the structure in which form. No cipher is
// set, so private keys come out unencrypted.
QByteArray encoded(EVP_PKEY* key, int selection, const char* structure) {
    OSSL_ENCODER_CTX* ctx =
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr);
    unsigned char* data = nullptr;
    size_t len = 0;
    // With data null on entry, OpenSSL allocates the buffer and the caller owns it. It is freed
    // with OPENSSL_free, and only after the QByteArray has copied the bytes.
    if (!ctx || OSSL_ENCODER_to_data(ctx, &data, &len) != 1) fuzz::fail("cannot encode a key");
    QByteArray pem(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(ctx);
    return pem;
}

void public_keys() {
    const PKey key = fuzz::test_private_key();
    // The two private forms belong here as well: the target must read them and still see the
    // import turn them down.
    const struct {
        const char* name;
        int selection;
        const char* structure;
    } forms[] = {{"spki.pem", EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo"},
                 {"pkcs1_public.pem", EVP_PKEY_PUBLIC_KEY, "type-specific"},
                 {"pkcs1_private.pem", EVP_PKEY_KEYPAIR, "type-specific"},
                 {"pkcs8_private.pem", EVP_PKEY_KEYPAIR, "PrivateKeyInfo"}};
    for (const auto& f : forms) {
        const QByteArray pem = encoded(key.get(), f.selection, f.structure);
        seed("fuzz_public_key", QLatin1StringView(f.name), pem);
        seed("fuzz_public_key", QStringLiteral("crlf_") + QLatin1StringView(f.name),
             QByteArray(pem).replace("\n", "\r\n"));
    }
}

void ini_files() {
    seed("fuzz_ini", QStringLiteral("default.ini"),
         "[general]\r\ndelete_mode = ask\r\n\r\n[security]\r\nsecure_delete = true\r\n"
         "secure_passes = 3\r\n\r\n");
    // Gathers what hand editing brings: a byte order mark, a comment line, bare LF, a colon or an
    // unspaced equals sign, mixed case and a negative pass count. The last hex escape ends at the
    // # sign; a hex digit there would be read as part of it.
    seed("fuzz_ini", QStringLiteral("edited.ini"),
         "\xEF\xBB\xBF# settings\n[general]\ndelete_mode: auto ; kept in the value\n"
         "\n[security]\nSecure_Delete=on\nsecure_passes=-7\n");
}

// The answers of fuzz_card_reader's PC/SC stand-in, in the order the reader asks.
QByteArray card_script(const QByteArray& atr, const QByteArray& reply) {
    // The explicit length keeps the closing zero byte, nine bytes in all. Arrays below that begin
    // with a zero need their length too, or they would come out empty.
    const QByteArray reader("Reader 0\0", 9);
    QByteArray s;
    s += '\0';                                                     // establish: success
    s += static_cast<char>(reader.size()) + reader + '\1' + '\0';  // list: size query
    s += '\0';                                                     // list: names
    s += QByteArray("\0\x08\0", 3);                                // a card is present
    s += QByteArray("\1\0", 2);                                    // connect: T=1
    // The length goes into a single byte, so an ATR may have at most 255 bytes; those below have
    // 20.
    s += static_cast<char>(atr.size()) + atr + '\0';               // status: ATR
    // The reply length takes two bytes, low byte first: the ten-byte reply below is announced as
    // 0A 00.
    s += static_cast<char>(reply.size() & 0xFF) +
         QByteArray(1, static_cast<char>(reply.size() >> 8)) + reply + '\0';  // GET DATA
    return s;
}

void card_answers() {
    // fromHex skips the spaces. The last byte is the check byte of ISO 7816-3, the XOR of all
    // bytes after the first, so a change to any of those needs a new one: 42 here, 6A in the next.
    const QByteArray felica = QByteArray::fromHex("3B8F8001804F0CA0000003061100 3B00000000 42");
    const QByteArray mifare = QByteArray::fromHex("3B8F8001804F0CA0000003060300 0100000000 6A");
    const QByteArray idm = QByteArray::fromHex("012E4CD1A2B3C4D5") + QByteArray::fromHex("9000");
    seed("fuzz_card_reader", QStringLiteral("felica"), card_script(felica, idm));
    seed("fuzz_card_reader", QStringLiteral("mifare"), card_script(mifare, idm));
    // This reply is a bare two-byte status word without data, where the other two seeds carry
    // eight bytes and the success status 9000.
    seed("fuzz_card_reader", QStringLiteral("refused"),
         card_script(felica, QByteArray::fromHex("6A81")));
}

}  // namespace

// Returns 2 for wrong usage and 1 for an exception from the program's own writers. A failure
// reported through fuzz::fail aborts instead and never reaches the catch.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <folder>\n");
        return 2;
    }
    out_dir = QFile::decodeName(argv[1]);
    // This program has its own main, so nothing calls LLVMFuzzerInitialize for it.
    fuzz::private_dir();  // APPDATA into it before anything reads it
    try {
        containers();
        timestamps();
        rqel_files();
        signatures();
        public_keys();
        ini_files();
        card_answers();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
