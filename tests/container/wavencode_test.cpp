#include "container/wavencode.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "support/whole_buffer_wav.h"
#include "support/whole_buffer_xz.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;
using namespace kessvane::container;

namespace {

QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray fmt_chunk(quint16 format, quint16 channels, quint16 bits) {
    return "fmt " + le32(16) + le16(format) + le16(channels) + le32(44100) + le32(88200) +
           le16(static_cast<quint16>(channels * ((bits + 7) / 8))) + le16(bits);
}

QByteArray riff(const QByteArray& chunks) {
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

QByteArray samples_of(const QByteArray& xz) {
    return xz_to_wav_bytes(xz).mid(44);
}

void expect_decompress_failure(const QByteArray& wav, const char* what) {
    try {
        wav_bytes_to_binary(wav);
        ADD_FAILURE() << what << ": decoded";
    } catch (const InvalidDataError& e) {
        ADD_FAILURE() << what << ": reported as a WAV format error: " << e.what();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), wav_decompress_failed_text()) << what;
    }
}

void expect_wav_error(const QByteArray& wav, const char* what) {
    try {
        wav_bytes_to_binary(wav);
        ADD_FAILURE() << what << ": decoded";
    } catch (const InvalidDataError& e) {
        EXPECT_NE(e.message(), wav_decompress_failed_text()) << what;
    }
}

}  // namespace

TEST(Wavencode, HeaderAndSampleMapping) {
    QByteArray wav = xz_to_wav_bytes(QByteArray("\x00\x80\xff", 3));
    QByteArray expected = "RIFF" + le32(36 + 6) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                          le32(44100) + le32(88200) + le16(2) + le16(16) + "data" + le32(6) +
                          QByteArray("\x00\x80\x00\x00\x00\x7f", 6);
    EXPECT_EQ(wav.toHex(), expected.toHex());

    QByteArray slow = xz_to_wav_bytes(QByteArray("\x01", 1), 8000);
    EXPECT_EQ(slow.mid(24, 8), le32(8000) + le32(16000));
    EXPECT_EQ(slow.size(), 46);
}

TEST(Wavencode, RoundTripsAtAnyRate) {
    const QByteArray inputs[] = {QByteArray(), QByteArray("hello wav").repeated(100),
                                 random_bytes(70000)};
    for (const QByteArray& data : inputs) {
        for (int rate : {44100, 8000}) {
            QByteArray wav = binary_to_wav_bytes(data, rate);
            EXPECT_EQ(wav.size(), 44 + 2 * xz_compress(data).size());
            EXPECT_EQ(wav_bytes_to_binary(wav), data);
        }
    }
}

TEST(Wavencode, LowBytesDoNotMatterButBorrowsDo) {
    QByteArray data = QByteArray("noise tolerant").repeated(20);
    QByteArray wav = binary_to_wav_bytes(data);
    QByteArray noisy = wav;
    for (qsizetype i = 44; i < noisy.size(); i += 2) noisy[i] = static_cast<char>(i * 37);
    EXPECT_EQ(wav_bytes_to_binary(noisy), data);

    // Lowering a sample whose low byte is zero by one borrows from its high byte.
    QByteArray lowered = wav;
    qsizetype at = 44 + 2 * 30;
    qint16 s = qFromLittleEndian<qint16>(lowered.constData() + at);
    qToLittleEndian<qint16>(static_cast<qint16>(s - 1), lowered.data() + at);
    expect_decompress_failure(lowered, "lowered sample");
}

TEST(Wavencode, ReaderToleratesWhatOtherWritersDo) {
    QByteArray xz = xz_compress("carried");
    QByteArray samples = samples_of(xz);
    // An odd-sized chunk before the format, another between format and data.
    QByteArray padded = riff("LIST" + le32(3) + "abc" + QByteArray(1, '\0') + fmt_chunk(1, 1, 16) +
                             "junk" + le32(2) + "zz" + "data" + le32(samples.size()) + samples);
    EXPECT_EQ(wav_bytes_to_binary(padded), QByteArray("carried"));

    // Extensible format with the PCM sub-format.
    QByteArray ext = "fmt " + le32(40) + le16(0xFFFE) + le16(1) + le32(44100) + le32(88200) +
                     le16(2) + le16(16) + le16(22) + le16(16) + le32(4) +
                     QByteArray::fromHex("0100000000001000800000aa00389b71");
    EXPECT_EQ(wav_bytes_to_binary(riff(ext + "data" + le32(samples.size()) + samples)),
              QByteArray("carried"));

    // A data chunk that declares more than the file holds: the bytes present are used.
    EXPECT_EQ(wav_bytes_to_binary(riff(fmt_chunk(1, 1, 16) + "data" + le32(1000000) + samples)),
              QByteArray("carried"));
    // Trailing chunks after the data are not read.
    EXPECT_EQ(wav_bytes_to_binary(xz_to_wav_bytes(xz) + "LIST" + le32(2) + "xx"),
              QByteArray("carried"));
}

TEST(Wavencode, Failures) {
    QByteArray samples = samples_of(xz_compress("payload"));
    QByteArray data = "data" + le32(samples.size()) + samples;
    expect_wav_error("not a wav file at all", "not RIFF");
    expect_wav_error(QByteArray(), "empty");
    expect_wav_error("RIFF" + le32(4) + "AVI ", "RIFF of another form");
    expect_wav_error(riff(data + fmt_chunk(1, 1, 16)), "data before fmt");
    expect_wav_error(riff(fmt_chunk(1, 1, 16)), "no data chunk");
    expect_wav_error(riff(fmt_chunk(3, 1, 32) + data), "float samples");
    expect_wav_error(riff(fmt_chunk(1, 0, 16) + data), "no channels");
    expect_wav_error(riff(fmt_chunk(1, 1, 0) + data), "zero sample width");
    expect_wav_error(riff("fmt " + le32(8) + le16(1) + le16(1) + le32(44100) + data), "short fmt");
    // 8-bit frames let an odd byte count through the reader; decoding then refuses it.
    expect_wav_error(riff(fmt_chunk(1, 1, 8) + "data" + le32(samples.size() + 1) + samples + "x"),
                     "odd sample bytes");

    expect_decompress_failure(riff(fmt_chunk(1, 1, 16) + "data" + le32(0)), "no samples");
    expect_decompress_failure(xz_to_wav_bytes("not xz"), "not xz");
    QByteArray xz = xz_compress(QByteArray("cut short").repeated(40));
    expect_decompress_failure(xz_to_wav_bytes(xz.left(xz.size() - 20)), "stream ends early");
}

TEST(Wavencode, PythonReadsWhatWeWrite) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("t.wav"));
    QByteArray data = random_bytes(5000);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(binary_to_wav_bytes(data));
    f.close();
    // wave reads the frames; the high bytes with their top bit inverted are an xz stream.
    const char* script =
        "import wave,lzma,sys,hashlib\n"
        "w=wave.open(sys.argv[1])\n"
        "assert (w.getnchannels(),w.getsampwidth(),w.getframerate())==(1,2,44100)\n"
        "f=w.readframes(w.getnframes())\n"
        "print(hashlib.sha256(lzma.decompress(bytes(b^0x80 for b in f[1::2]))).hexdigest())\n";
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput().trimmed()), sha256_hex(data));
}
