// The file primitives underneath every output and input: a range of an open input copied
// into an output, and reads by position that leave the running position alone.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/input_file.h"

using namespace kessvane;
using namespace kessvane::platform;

// The input beside the output (where the system copies or shares the bytes itself), and on
// another file system where there is one at hand (the system refuses its copy between the two,
// and the bytes go through the process).
TEST(AtomicFile, CopiesARangeOfAnInputAfterWhatWasWrittenAndFailsWholeOnAShortOne) {
    QTemporaryDir dir;
    QTemporaryDir other(QStringLiteral("/dev/shm/kv-copy-XXXXXX"));
    std::vector<QString> input_folders{dir.path()};
    if (other.isValid()) input_folders.push_back(other.path());
    for (const QString& folder : input_folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString source = QDir(folder).filePath(QStringLiteral("source"));
        const QString target = dir.filePath(QStringLiteral("target"));
        write_file_atomic(source, "0123456789");
        InputFile in(source);
        {
            AtomicFile out(target);
            out.write("ab");
            out.copy_from(in, 3, 4);
            out.write("z");
            EXPECT_EQ(out.size(), 7);
            out.commit();
        }
        EXPECT_EQ(read_file(target), "ab3456z");

        // Whole blocks from the start into an empty output, and an unaligned end: what a
        // container written back copies.
        QByteArray blocks(3 * 65536 + 123, Qt::Uninitialized);
        for (qsizetype i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<char>(i * 7 % 253);
        const QString big = QDir(folder).filePath(QStringLiteral("big"));
        write_file_atomic(big, blocks);
        InputFile big_in(big);
        {
            AtomicFile out(target);
            out.copy_from(big_in, 0, blocks.size() - 5);
            out.write("end");
            out.commit();
        }
        EXPECT_EQ(read_file(target), blocks.first(blocks.size() - 5) + "end");

        // Past the input's end: an error naming the output, and no trace of it on disk.
        const QString cut = dir.filePath(QStringLiteral("cut"));
        try {
            AtomicFile out(cut);
            out.copy_from(in, 8, 5);
            ADD_FAILURE() << "the input holds fewer bytes";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().startsWith(QDir::toNativeSeparators(cut))) << e.what();
        }
        // (The first round's inputs stay beside the output.)
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("big"), QStringLiteral("source"),
                               QStringLiteral("target")}));
    }
}

TEST(InputFile, ReadsByPositionLeaveTheRunningPositionAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    write_file_atomic(path, "0123456789");
    InputFile in(path);
    EXPECT_EQ(in.size(), 10);
    char buffer[8] = {};
    in.seek(2);
    ASSERT_EQ(in.read(buffer, 3), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "234");
    ASSERT_TRUE(in.read_at(7, buffer, 2));
    EXPECT_EQ(QByteArray(buffer, 2), "78");
    EXPECT_FALSE(in.read_at(9, buffer, 2));  // one byte short of the end
    ASSERT_EQ(in.read(buffer, 8), 5);        // on from where read() stopped, to the end
    EXPECT_EQ(QByteArray(buffer, 5), "56789");
    EXPECT_EQ(in.read(buffer, 8), 0);
}

// A file large enough that its start is flushed to the device while the rest is written (and,
// asked for, let go of in the cache): whole and in order once committed, a header written last
// over its start included; left unfinished, nothing of it stays. (Sizes past two of the
// flush's steps.)
TEST(AtomicFile, ALargeFileFlushedWhileWrittenIsWholeOrGone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large"));
    constexpr qsizetype PIECE = qsizetype{1} << 20;
    constexpr int PIECES = 150;
    const auto piece = [](int i) {
        QByteArray bytes(PIECE, static_cast<char>(i));
        bytes.replace(0, 4, QByteArray::number(1000 + i));
        return bytes;
    };
    {
        AtomicFile out(path);
        out.leave_out_of_cache();
        for (int i = 0; i < PIECES; ++i) out.write(piece(i));
        out.write_at(0, "head");
        out.commit();
    }
    InputFile in(path);
    ASSERT_EQ(in.size(), qint64{PIECES} * PIECE);
    QByteArray read(PIECE, Qt::Uninitialized);
    for (int i = 0; i < PIECES; ++i) {
        ASSERT_EQ(in.read(read.data(), PIECE), PIECE);
        ASSERT_EQ(read, i == 0 ? QByteArray(piece(0)).replace(0, 4, "head") : piece(i)) << i;
    }
    in.close();

    {
        AtomicFile unfinished(dir.filePath(QStringLiteral("unfinished")));
        for (int i = 0; i < PIECES; ++i) unfinished.write(piece(i));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("large")});
}

#ifndef _WIN32
// Files made on several threads at once leave the process's umask as it was: a mask read by
// setting it, from two threads at a time, can be left at the value set for the reading.
TEST(AtomicFile, FilesMadeOnManyThreadsLeaveTheUmaskAlone) {
    QTemporaryDir dir;
    const mode_t before = ::umask(077);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&dir, t] {
            const QString path = QDir(dir.path()).filePath(QStringLiteral("f%1").arg(t));
            for (int i = 0; i < 2000; ++i) AtomicFile file(path);
        });
    }
    for (std::thread& t : threads) t.join();
    const mode_t after = ::umask(before);
    EXPECT_EQ(after, mode_t{077});
}
#endif
