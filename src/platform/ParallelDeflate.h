#pragma once
// Deflate of large files on every core. A file is cut into blocks that are compressed
// independently on a small pool of threads (libdeflate), then joined in order into one
// raw Deflate stream: every block but the file's last loses its final-block mark and is
// padded to a byte boundary with an empty stored block, so that any inflater reads the
// whole as one stream. Memory stays bounded by the blocks in flight, whatever the size
// of the file.

#include <QtGlobal>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TDeflateOptions {
    // libdeflate level of the blocks of large files. A file of sampleMinSize bytes or
    // more gets a faster level instead when a sample of it shows that level smaller than
    // zlib's strongest by a margin (its first blocks keep this level while the sample is
    // weighed); a file of one small block gets the strongest level.
    int level = 8;
    qint64 blockSize = 4 * 1024 * 1024;    // bytes of input per block (the first ones are smaller)
    int threads = 0;                       // 0: one per core (at most 8)
    quint64 sampleMinSize = 32 * 1024 * 1024;
};

// What one file became.
struct TDeflated {
    quint64 size = 0;                      // bytes read
    quint64 compressedSize = 0;            // bytes of the Deflate stream
    quint32 crc = 0;                       // CRC-32 of the bytes read
    int level = 0;                         // the level chosen for its (large) blocks
};

class TParallelDeflate {
public:
    // Receives the compressed stream in order.
    using TSink = std::function<void(const char* data, qint64 size)>;
    // Bytes of the current file done so far (an estimate between finished blocks);
    // called about every 25 ms while the file is compressed, and at its end.
    using TProgress = std::function<void(quint64 done)>;

    explicit TParallelDeflate(const TDeflateOptions& options = {});
    ~TParallelDeflate();
    TParallelDeflate(const TParallelDeflate&) = delete;
    TParallelDeflate& operator=(const TParallelDeflate&) = delete;

    // Compresses the first `size` bytes of an open file (read from offset 0); throws
    // std::runtime_error when the file ends early or a block cannot be compressed.
    // An exception of the sink or of progress stops the work and comes out here.
    TDeflated Deflate(int fd, quint64 size, const TSink& sink, const TProgress& progress = {});

    int Threads() const { return static_cast<int>(m_workers.size()); }

private:
    struct TBlock;
    struct TWorkerState;

    void WorkerLoop(TWorkerState& state);
    void Compress(TWorkerState& state, TBlock& block);

    TDeflateOptions m_options;
    std::vector<std::unique_ptr<TBlock>> m_blocks;   // the ring of blocks in flight
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_blockDone;
    std::deque<TBlock*> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

// Makes a complete raw Deflate stream continuable by another: clears the final-block
// mark of its last block and pads it to a byte boundary. `data` holds `size` bytes and
// room for 5 more; returns the new size. Throws std::runtime_error when the data are no
// valid stream of `expectedOutput` bytes.
qint64 MakeDeflateContinuable(unsigned char* data, qint64 size, quint64 expectedOutput);
