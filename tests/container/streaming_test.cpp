// The streaming readers and writers: the marker found wherever the pieces split it, the chain
// written back by copying the blocks before it, and small hostile files refused in bounded
// memory and time without any password.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "container/container_core.h"
#include "container/container_reader.h"
#include "container/payload_stream.h"
#include "container_fixture.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "platform/xz_stream.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

const QByteArray MARKER(BLOCKCHAIN_HEADER);

struct Split {
    QByteArray part;
    QByteArray chain;
    qint64 marker_at = -1;
};

Split split_in_pieces(const QByteArray& payload, qsizetype piece) {
    Split out;
    PayloadSplitter splitter([&out](QByteArrayView b) { out.part.append(b); });
    for (qsizetype at = 0; at < payload.size(); at += piece) {
        splitter.feed(QByteArrayView(payload).sliced(at, std::min(piece, payload.size() - at)));
    }
    out.chain = splitter.chain_text();
    out.marker_at = splitter.marker_at();
    return out;
}

}  // namespace

TEST(PayloadSplitter, FindsTheFirstMarkerWhereverThePiecesSplitIt) {
    // A near miss before the marker and a second marker after it: only the first full one splits.
    const QByteArray part = random_bytes(5000) + MARKER.left(MARKER.size() - 1) + "x";
    const QByteArray chain = "[]" + MARKER + "tail";
    const QByteArray payload = part + MARKER + chain;
    for (qsizetype piece : {1, 2, 3, 7, 21, 22, 23, 64, 4096, 100000}) {
        SCOPED_TRACE(piece);
        const Split s = split_in_pieces(payload, piece);
        EXPECT_EQ(s.marker_at, part.size());
        EXPECT_TRUE(s.part == part);
        EXPECT_EQ(s.chain, chain);
    }
    const Split none = split_in_pieces(part, 5);
    EXPECT_EQ(none.marker_at, -1);
    EXPECT_EQ(none.part.size(), part.size() - (MARKER.size() - 1)) << "a possible start held back";
}

TEST(PayloadSplitter, ChainTextPastTheLimitIsRefusedAsItArrives) {
    PayloadSplitter splitter([](QByteArrayView) {});
    splitter.feed(MARKER);
    const QByteArray mib(1 << 20, ' ');
    EXPECT_THROW(
        {
            for (qsizetype fed = 0; fed <= MAX_CHAIN_TEXT_BYTES; fed += mib.size()) {
                splitter.feed(mib);
            }
        },
        ChainError);
}

TEST(XzReader, DecodesTheSameFedByteByByteOrWhole) {
    const QByteArray data = random_bytes(3000) + QByteArray(70000, 'a');
    const QByteArray xz = xz_compress(data);
    QByteArray out;
    XzReader reader;
    for (char c : xz) reader.feed(QByteArrayView(&c, 1), [&](QByteArrayView b) { out.append(b); });
    EXPECT_TRUE(reader.ended());
    EXPECT_TRUE(out == data);
    XzReader truncated;
    truncated.feed(QByteArrayView(xz).first(xz.size() - 10), [](QByteArrayView) {});
    EXPECT_THROW(truncated.finish([](QByteArrayView) {}), XzTruncatedError);
}

// Pulled a few bytes at a time from input given in pieces, the decoder hands over everything it
// decoded before a fault, which comes with the next call: a reader then sees the same as when
// the stream is fed to it.
TEST(XzReader, PulledDecodingHandsOverWhatCameBeforeAFault) {
    const QByteArray first = random_bytes(100000);
    const QByteArray second = random_bytes(100000);
    const XzBlock blocks[] = {{first, false}, {second, false}};
    const QByteArray xz = xz_compress_blocks(blocks);
    const qsizetype second_at = xz.indexOf(second.first(64));
    ASSERT_GT(second_at, 0);
    QByteArray damaged = xz;
    damaged[second_at + 5000] = static_cast<char>(damaged[second_at + 5000] ^ 0x01);
    enum class Fault { None, Truncated, Damaged };
    struct Case {
        const char* name;
        QByteArray input;
        Fault fault;
        qsizetype unused;
    };
    const Case cases[] = {
        {"intact", xz, Fault::None, 0},
        {"bytes after the stream", xz + "junk", Fault::None, 4},
        {"cut in the second block", xz.first(second_at + 5000), Fault::Truncated, 0},
        {"a flipped bit in the second block", damaged, Fault::Damaged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XzReader reader;
        qsizetype given = 0;
        const auto more = [&] {
            const QByteArrayView piece = QByteArrayView(c.input).sliced(given).first(
                std::min<qsizetype>(7000, c.input.size() - given));
            given += piece.size();
            return piece;
        };
        QByteArray out;
        char chunk[4096];
        Fault seen = Fault::None;
        try {
            while (const qsizetype n = reader.decode(chunk, sizeof chunk, more)) out.append(chunk, n);
        } catch (const XzTruncatedError&) {
            seen = Fault::Truncated;
        } catch (const XzDataError&) {
            seen = Fault::Damaged;
        }
        EXPECT_EQ(seen, c.fault);
        // (A damaged block's bytes may come before its check fails: only the block before it
        // is sure to be intact.)
        if (c.fault != Fault::Damaged) {
            EXPECT_TRUE((first + second).startsWith(out));
        }
        if (c.fault == Fault::None) {
            EXPECT_EQ(out.size(), first.size() + second.size());
            EXPECT_TRUE(reader.ended());
            EXPECT_EQ(reader.unused(), c.unused);
        } else {
            EXPECT_TRUE(out.startsWith(first)) << "the block before the fault is handed over";
        }
    }
}

class Streaming : public ContainerTest {
protected:
    void SetUp() override { set_delete_mode("none"); }
};

// Several stored blocks, so that the copy spans block boundaries; the larger container has its
// copy made while it is being decrypted, the smaller after.
TEST_F(Streaming, WriteBackCopiesTheBlocksBeforeTheChainByteForByte) {
    for (const int mib : {9, 21}) {
        SCOPED_TRACE(mib);
        const QByteArray plain = random_bytes(mib << 20);
        const QString source = make_file(QStringLiteral("big%1.bin").arg(mib), plain);
        const QString vqel = encrypt_container({source, "pw", QStringLiteral("m")}, Work()).path;
        const QByteArray before = read_bytes(vqel);
        InputFile file(vqel);
        const auto blocks = xz_single_stream_blocks(file);
        ASSERT_TRUE(blocks.has_value());
        // Salt and nonce, the ciphertext blocks, the tag, the chain.
        const qsizetype stored = ((qsizetype{mib} << 20) + XZ_STORED_BLOCK_SIZE - 1) / XZ_STORED_BLOCK_SIZE;
        ASSERT_EQ(blocks->size(), static_cast<std::size_t>(3 + stored));

        for (int round = 0; round < 2; ++round) {
            const DecryptResult r = decrypt_container(vqel, "pw", QStringLiteral("m"), Work());
            ASSERT_EQ(r.outcome, DecryptOutcome::Decrypted);
            EXPECT_EQ(r.chain, ChainUpdate::Extended);
            EXPECT_TRUE(read_bytes(r.output) == plain);
        }
        const QByteArray after = read_bytes(vqel);
        const qint64 chain_at = blocks->back().file_offset;
        EXPECT_TRUE(after.left(chain_at) == before.left(chain_at));
        EXPECT_EQ(chain_of(vqel).chain.size(), 3u);
        EXPECT_TRUE(chain_of(vqel).is_chain_valid());
        QProcess xz;
        xz.start(QStringLiteral("xz"), {QStringLiteral("-t"), vqel});
        ASSERT_TRUE(xz.waitForFinished(60000));
        EXPECT_EQ(xz.exitCode(), 0) << xz.readAllStandardError().toStdString();
    }
}

// A copy begun beside the decryption is thrown away when there is nothing to write back after
// all (a wrong password) or the decryption is stopped halfway: the folder is as it was.
TEST_F(Streaming, AWriteBackCopyBegunEarlyLeavesNothingWhenNotNeeded) {
    const QString source = make_file(QStringLiteral("big.bin"), random_bytes(40 << 20));
    const QString vqel = encrypt_container({source, "pw", {}}, Work()).path;
    const QByteArray before = read_bytes(vqel);
    const QStringList files = QDir(env.root()).entryList(QDir::Files | QDir::Hidden);

    EXPECT_EQ(decrypt_container(vqel, "wrong", {}, Work()).outcome, DecryptOutcome::WrongPassword);
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), files);
    EXPECT_TRUE(read_bytes(vqel) == before);

    qint64 done = 0;
    const Work stop_halfway([&done](Phase, qint64 d, qint64) { done = d; },
                            [&done] { return done >= (20 << 20); });
    EXPECT_THROW(decrypt_container(vqel, "pw", {}, stop_halfway), CancelledError);
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), files);
    EXPECT_TRUE(read_bytes(vqel) == before);
}

// Each file is small and claims far more than it holds; made by tests/data/hostile/make_hostile.py.
TEST_F(Streaming, HostileContainersAreRefusedWithoutAPassword) {
    const struct {
        const char* name;
        DecryptOutcome outcome;
        bool chain_readable;
    } cases[] = {
        // A chain over its caps is dropped at once; the part before it is still tried (an owner
        // keeps access to the content), and does not open with this password.
        {"chain_of_two_million_blocks.vqel", DecryptOutcome::WrongPassword, false},
        {"chain_text_of_a_gigabyte.vqel", DecryptOutcome::WrongPassword, false},
        {"part_of_a_gigabyte_without_marker.vqel", DecryptOutcome::InvalidFormat, false},
        // The header's claim is held to what the file holds; what it does hold is no secret.
        {"wav_header_claiming_4gib.vqelwav", DecryptOutcome::WrongPassword, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.path(QString::fromUtf8(c.name));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(KV_TEST_DATA_DIR "/hostile/") + QString::fromUtf8(c.name), path));
        const QStringList before = QDir(env.root()).entryList(QDir::Files | QDir::Hidden);
        const DecryptResult r = decrypt_container(path, "pw", {}, Work());
        EXPECT_EQ(r.outcome, c.outcome) << r.reason.toStdString();
        EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), before);
        if (c.chain_readable) {
            EXPECT_TRUE(read_container_chain(path, Work()).chain.empty());
        } else {
            EXPECT_THROW(read_container_chain(path, Work()), InvalidDataError);
        }
    }
}
