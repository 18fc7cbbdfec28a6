#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <lzma.h>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "support/whole_buffer_xz.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

namespace {

// Runs a real reader over `path`; returns its exit code, stderr on failure.
int run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) return -1;
    if (p.exitCode() != 0) ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.exitCode();
}

QString write_temp(QTemporaryDir& dir, const QByteArray& data) {
    QString path = dir.filePath(QStringLiteral("t.xz"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

}  // namespace

TEST(XzBlocks, StoredAndCompressedBlocksFormOneStreamThatRealReadersAccept) {
    // Stored data spans several blocks of stored 64 KiB chunks; the text part shrinks.
    QByteArray cipher = random_bytes(static_cast<int>(2 * XZ_STORED_BLOCK_SIZE + 12345));
    QByteArray tag = random_bytes(16);
    QByteArray text = QByteArray("BLOCKCHAIN_DATA_START\n[ {\"memo\": \"x\"} ]").repeated(50);
    const XzBlock blocks[] = {
        {cipher, false}, {tag, false}, {QByteArrayView(), false}, {text, true}};
    QByteArray xz = xz_compress_blocks(blocks);
    QByteArray whole = cipher + tag + text;
    EXPECT_EQ(xz_decompress(xz), whole);
    EXPECT_LT(xz.size(), whole.size());  // the text block was compressed

    QTemporaryDir dir;
    QString path = write_temp(dir, xz);
    EXPECT_EQ(run(QStringLiteral("xz"), {QStringLiteral("-t"), path}), 0);
    EXPECT_EQ(
        run(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import lzma,sys,hashlib; d=lzma.decompress(open(sys.argv[1],'rb')"
                            ".read()); assert hashlib.sha256(d).hexdigest()==sys.argv[2]"),
             path, sha256_hex(whole)}),
        0);
    // One stream, CRC64, three stored blocks for the cipher, one each for tag and text.
    QProcess list;
    list.start(QStringLiteral("xz"), {QStringLiteral("--robot"), QStringLiteral("-lv"), path});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QByteArray listing = list.readAllStandardOutput();
    EXPECT_TRUE(listing.contains("\nfile\t1\t5\t")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("CRC64"));
}

TEST(XzBlocks, EmptyInputsGiveAnEmptyStream) {
    EXPECT_EQ(xz_decompress(xz_compress_blocks({})), QByteArray());
    const XzBlock empty[] = {{QByteArrayView(), true}, {QByteArrayView(), false}};
    QByteArray xz = xz_compress_blocks(empty);
    EXPECT_EQ(xz_decompress(xz), QByteArray());
    QTemporaryDir dir;
    EXPECT_EQ(run(QStringLiteral("xz"), {QStringLiteral("-t"), write_temp(dir, xz)}), 0);
}

// A stored block is written piece by piece, never gathered into one buffer: byte for byte what
// liblzma's own encoder of uncompressed blocks makes, at every edge of its 64 KiB chunks, so
// that the containers written before read and compare the same.
TEST(XzBlocks, StoredBlocksAreWhatLiblzmaMakesOfTheSameBytes) {
    constexpr qsizetype CHUNK = qsizetype{1} << 16;
    for (const qsizetype size : {qsizetype{1}, qsizetype{5}, CHUNK - 1, CHUNK, CHUNK + 1,
                                 3 * CHUNK + 2, XZ_STORED_BLOCK_SIZE}) {
        SCOPED_TRACE(size);
        const QByteArray data = random_bytes(static_cast<int>(size));
        QByteArray written;
        {
            XzWriter writer([&written](QByteArrayView b) { written.append(b); },
                            XzWriter::Header::AlreadyWritten);
            writer.stored(data);
        }
        lzma_block block{};
        block.version = 0;
        block.check = LZMA_CHECK_CRC64;
        QByteArray expected(static_cast<qsizetype>(lzma_block_buffer_bound(data.size())),
                            Qt::Uninitialized);
        size_t pos = 0;
        ASSERT_EQ(lzma_block_uncomp_encode(
                      &block, reinterpret_cast<const uint8_t*>(data.constData()), data.size(),
                      reinterpret_cast<uint8_t*>(expected.data()), &pos, expected.size()),
                  LZMA_OK);
        EXPECT_TRUE(written == expected.first(static_cast<qsizetype>(pos)));
    }
}
