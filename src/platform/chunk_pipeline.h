#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace kessvane::platform {

// A stream cut into chunks that goes through several steps (reading and sealing, framing and
// writing, hashing), with the steps overlapped: while one thread fills chunk i, the others work
// on chunks i - 1, i - 2, …, so that the whole takes about as long as its slowest step instead
// of the sum of all.
//
// `fill` runs on the calling thread: it puts up to `capacity` bytes at `into` and returns how
// many, 0 at the end (progress and cancellation belong here). Each of `steps` runs on a thread
// of its own and sees every chunk, in order, after the steps before it are done with it; a
// stream of one chunk is worked on the calling thread alone. At most `depth` chunks are in
// flight; their buffers are made once and wiped at the end, since they may have held
// plaintext, so the memory is depth × chunk_size however long the stream.
//
// What any of them throws (CancelledError included) stops all of them at their next chunk; every
// thread is joined before the first exception is rethrown here. Nothing is left running.
using ChunkFill = std::function<qsizetype(char* into, qsizetype capacity)>;
using ChunkStep = std::function<void(QByteArrayView chunk)>;

void run_chunk_pipeline(qsizetype chunk_size, int depth, const ChunkFill& fill,
                        const std::vector<ChunkStep>& steps);

}  // namespace kessvane::platform
