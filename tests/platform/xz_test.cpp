/*
 * Checks whole-buffer xz packing and unpacking against the real xz tool in both directions, since
 * a round trip alone would miss a mistake that both functions share, and then checks which error
 * each kind of bad input raises.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "platform/errors.h"
#include "support/whole_buffer_xz.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;

namespace {
// Runs the real xz tool over `input` and returns its output.
QByteArray run_xz(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(QStringLiteral("xz"), args);
    p.write(input);
    // xz reads until its input ends, so with the channel left open it would wait for more.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}
}  // namespace

TEST(Xz, RoundTripAndTheRealToolReadsIt) {
    QByteArray data = QByteArray("hello xz ").repeated(1000);
    QByteArray packed = xz_compress(data);
    EXPECT_EQ(xz_decompress(packed), data);
    EXPECT_EQ(run_xz({QStringLiteral("-dc")}, packed), data);
    EXPECT_EQ(xz_decompress(xz_compress({})), QByteArray());
}

TEST(Xz, ReadsWhatXzAndLzmaToolsWrite) {
    QByteArray data = "legacy and modern";
    EXPECT_EQ(xz_decompress(run_xz({QStringLiteral("-c")}, data)), data);
    EXPECT_EQ(xz_decompress(run_xz({QStringLiteral("-c"), QStringLiteral("--format=lzma")}, data)),
              data);
}

TEST(Xz, FailuresAreToldApart) {
    QByteArray packed = xz_compress(QByteArray("some text to pack").repeated(50));
    EXPECT_THROW(xz_decompress("not an xz stream at all"), XzFormatError);
    // Empty input counts as a stream cut short, not as a foreign format.
    EXPECT_THROW(xz_decompress({}), XzTruncatedError);
    EXPECT_THROW(xz_decompress(packed.left(packed.size() / 2)), XzTruncatedError);
    QByteArray damaged = packed;
    // XOR with 0xFF flips all eight bits, so the byte changes whatever it was, while the length
    // stays the same.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0xFF);
    try {
        xz_decompress(damaged);
        FAIL() << "damaged stream decoded";
    } catch (const XzFormatError&) {
        FAIL() << "damage reported as a format error";
    } catch (const Error&) {
    }
}
