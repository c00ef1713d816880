#include "platform/ParallelDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// The first block of a file; the following ones double up to the full block size.
constexpr quint64 kFirstBlock = 256 * 1024;
// The strongest level: files of one small block (the product's own files) cost nothing
// to compress, so they get it.
constexpr int kSmallFileLevel = 12;
constexpr auto kProgressInterval = std::chrono::milliseconds(25);
// What one worker is taken to compress in a second before it has finished a block: the
// strongest levels on a slow core.
constexpr double kGuessedBytesPerSecond = 8e6;
// How much lower than the rest of the process the compressing threads run.
constexpr int kWorkerNiceness = 5;
// How often a file that another program writes is looked at while nothing else waits.
constexpr auto kGrowthPoll = std::chrono::milliseconds(10);

struct TCompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using TCompressor = std::unique_ptr<libdeflate_compressor, TCompressorFree>;

TCompressor NewCompressor(int level)
{
    TCompressor compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        throw std::bad_alloc();
    return compressor;
}

// The faster levels that a large file may get instead of the configured one, each when
// a sample of the file shows it smaller than zlib's strongest level (what "zip -9"
// makes) by its margin: the sample stands for the whole file only so far.
struct TFasterLevel {
    int level;
    int marginPermille;
};
constexpr TFasterLevel kFasterLevels[] = {{6, 20}, {7, 10}};
constexpr int kFastestLevel = 6;
constexpr quint64 kSampleSlices = 4;
constexpr quint64 kSampleSlice = 512 * 1024;

// What zlib's strongest level makes of a slice: the size of its raw Deflate stream.
quint64 ZlibStrongestSize(const unsigned char* data, size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(size)));
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const quint64 written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return written;
}

quint64 LibdeflateSize(int level, const unsigned char* data, size_t size)
{
    const TCompressor compressor = NewCompressor(level);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(compressor.get(), size));
    return libdeflate_deflate_compress(compressor.get(), data, size, out.data(), out.size());
}

// The level for the large blocks of a file: the fastest of kFasterLevels that wins on a
// sample of slices spread over the file, else the configured one.
int SampleLevel(int fd, quint64 size, int configured)
{
    const auto slice = static_cast<size_t>(std::min(kSampleSlice, size / (2 * kSampleSlices)));
    std::vector<std::vector<unsigned char>> slices;
    for (quint64 index = 0; index < kSampleSlices; ++index) {
        std::vector<unsigned char>& data = slices.emplace_back(slice);
        const quint64 offset = size * (2 * index + 1) / (2 * kSampleSlices);
        size_t got = 0;
        while (got < slice) {
            const ssize_t n = ::pread(fd, data.data() + got, slice - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return configured;
            got += static_cast<size_t>(n);
        }
    }
    // zlib on one thread, the faster levels on this one.
    std::future<quint64> zlibSize = std::async(std::launch::async, [&slices] {
        quint64 total = 0;
        for (const std::vector<unsigned char>& data : slices)
            total += ZlibStrongestSize(data.data(), data.size());
        return total;
    });
    std::vector<std::pair<TFasterLevel, quint64>> candidates;
    for (const TFasterLevel& faster : kFasterLevels) {
        if (faster.level >= configured)
            break;
        quint64 ours = 0;
        for (const std::vector<unsigned char>& data : slices)
            ours += LibdeflateSize(faster.level, data.data(), data.size());
        candidates.emplace_back(faster, ours);
    }
    const quint64 reference = zlibSize.get();
    for (const auto& [faster, ours] : candidates) {
        if (ours * 1000 <= reference * static_cast<quint64>(1000 - faster.marginPermille))
            return faster.level;
    }
    return configured;
}

// How much of a block of `size` bytes a worker has compressed when, at the speed seen so
// far, it would have done `expected`: that much up to three quarters of the block, then
// ever closer to the whole without reaching it. A block slower than the others slows the
// bar down instead of stopping it.
double EstimatedDone(double expected, double size)
{
    const double knee = 0.75 * size;
    if (expected <= knee)
        return expected;
    const double rest = size - knee;
    return size - rest * std::exp(-(expected - knee) / rest);
}

// The empty stored block that ends a piece on a byte boundary: its header bits are zero,
// then LEN 0 and NLEN 0xFFFF.
constexpr unsigned char kStoredTail[] = {0x00, 0x00, 0xFF, 0xFF};

}  // namespace

qint64 MakeDeflateContinuable(unsigned char* data, qint64 size, quint64 expectedOutput)
{
    if (size <= 0)
        throw std::runtime_error("empty deflate stream");
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    struct TEnd {
        z_stream& stream;
        ~TEnd() { inflateEnd(&stream); }
    } end{stream};

    // The first block's header begins the stream. Its final mark is cleared before the
    // inflater reads it; the walk below stops at the end of the block known to be last.
    bool last = (data[0] & 1) != 0;
    data[0] = static_cast<unsigned char>(data[0] & ~1u);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(size);
    unsigned char scratch[64 * 1024];
    quint64 output = 0;
    for (;;) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        const int result = inflate(&stream, Z_BLOCK);
        output += sizeof scratch - stream.avail_out;
        if (result == Z_STREAM_END) {
            // The inflater saw the final mark itself (it had read that byte already).
            if (!last)
                throw std::runtime_error("invalid deflate stream");
            break;
        }
        if (result != Z_OK)
            throw std::runtime_error(result == Z_BUF_ERROR ? "deflate stream without a final block" : "invalid deflate block");
        if ((stream.data_type & 128) == 0)
            continue;
        // At the end of a block: the next block's header follows at once.
        if (last)
            break;
        const int unused = stream.data_type & 7;
        if (unused != 0) {
            // The next header's first bit is in the last byte read.
            const unsigned mask = 0x100u >> unused;
            last = (stream.next_in[-1] & mask) != 0;
            stream.next_in[-1] = static_cast<unsigned char>(stream.next_in[-1] & ~mask);
        } else {
            if (stream.avail_in == 0)
                throw std::runtime_error("deflate stream without a final block");
            last = (stream.next_in[0] & 1) != 0;
            stream.next_in[0] = static_cast<unsigned char>(stream.next_in[0] & ~1u);
        }
    }
    if (output != expectedOutput)
        throw std::runtime_error("deflate block of an unexpected length");

    auto used = static_cast<qint64>(stream.next_in - data);
    const int unused = stream.data_type & 7;
    if (unused != 0) {
        // The bits after the last block's end become an empty stored block's header;
        // with fewer than three of them the header runs into one more byte.
        data[used - 1] = static_cast<unsigned char>(data[used - 1] & ((0x100u >> unused) - 1));
        if (unused < 3)
            data[used++] = 0;
        std::memcpy(data + used, kStoredTail, sizeof kStoredTail);
        used += static_cast<qint64>(sizeof kStoredTail);
    }
    return used;
}

struct TParallelDeflate::TBlock {
    enum TState { Free, Queued, Working, Done };
    TState state = Free;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    qint64 inputSize = 0;
    qint64 outputSize = 0;
    quint32 crc = 0;
    bool lastOfFile = false;
    int level = 0;
    TClock::time_point started;
    TClock::time_point finished;
    std::exception_ptr error;
};

struct TParallelDeflate::TWorkerState {
    std::array<TCompressor, 13> compressors;   // by level, made when first needed
};

TParallelDeflate::TParallelDeflate(const TDeflateOptions& options) : m_options(options)
{
    m_options.blockSize = std::max<qint64>(m_options.blockSize, 1024);
    int threads = m_options.threads;
    if (threads <= 0)
        threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    // Two blocks for each thread: one being compressed, one read and waiting.
    const int blocks = 2 * threads;
    for (int i = 0; i < blocks; ++i)
        m_blocks.push_back(std::make_unique<TBlock>());
    try {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] {
                TWorkerState state;
                WorkerLoop(state);
            });
    } catch (...) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_workReady.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        throw;
    }
}

TParallelDeflate::~TParallelDeflate()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void TParallelDeflate::WorkerLoop(TWorkerState& state)
{
    // The workers give way to the rest of the machine: the window's thread must turn
    // its event loop at once, and the database server (whose backup the packing
    // follows, and whose clients may be at work) must not wait for them. Whatever the
    // others leave is theirs. A refusal only loses the courtesy.
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(niceness + kWorkerNiceness, 19));

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        TBlock* block = m_queue.front();
        m_queue.pop_front();
        block->state = TBlock::Working;
        block->started = TClock::now();
        lock.unlock();
        try {
            Compress(state, *block);
        } catch (...) {
            block->error = std::current_exception();
        }
        lock.lock();
        block->finished = TClock::now();
        block->state = TBlock::Done;
        m_blockDone.notify_all();
    }
}

void TParallelDeflate::Compress(TWorkerState& state, TBlock& block)
{
    TCompressor& compressor = state.compressors.at(static_cast<size_t>(block.level));
    if (!compressor)
        compressor = NewCompressor(block.level);
    const auto inputSize = static_cast<size_t>(block.inputSize);
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), inputSize) + 8;
    if (block.output.size() < bound)
        block.output.resize(bound);
    const size_t written =
        libdeflate_deflate_compress(compressor.get(), block.input.data(), inputSize, block.output.data(), block.output.size());
    if (written == 0)
        throw std::runtime_error("deflate failed");
    block.crc = static_cast<quint32>(libdeflate_crc32(0, block.input.data(), inputSize));
    block.outputSize = static_cast<qint64>(written);
    if (!block.lastOfFile)
        block.outputSize = MakeDeflateContinuable(block.output.data(), block.outputSize, static_cast<quint64>(inputSize));
}

quint64 TGrowingFile::Size() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        throw std::runtime_error(std::strerror(errno));
    return static_cast<quint64>(info.st_size);
}

void TGrowingFile::CheckGoOn() const
{
    if (m_abandoned)
        throw std::runtime_error("abandoned");
}

TDeflated TParallelDeflate::Deflate(TDeflateInput& input, const TSink& sink, const TProgress& progress)
{
    TDeflated result;
    const auto blockSize = static_cast<quint64>(m_options.blockSize);
    const int fd = input.Fd();
    const size_t ring = m_blocks.size();

    // However Deflate ends, no worker holds a block of this file afterwards.
    struct TDrain {
        TParallelDeflate& self;
        ~TDrain()
        {
            std::unique_lock lock(self.m_mutex);
            self.m_queue.clear();
            for (auto& block : self.m_blocks) {
                self.m_blockDone.wait(lock, [&] { return block->state != TBlock::Working; });
                block->state = TBlock::Free;
                block->error = nullptr;
            }
        }
    } drain{*this};

    // A large file's level may be lowered after a sample of it has been weighed (of the
    // whole file, or of its first part while it grows); the blocks before go on at the
    // configured level.
    int level = m_options.level;
    bool sampleDecided = m_options.level <= kFastestLevel;
    std::future<int> sampled;

    quint64 nextRead = 0;
    quint64 nextWrite = 0;
    quint64 readOffset = 0;   // bytes handed to blocks
    quint64 done = 0;         // bytes of the blocks written
    // The first blocks are small and grow to the full size: the first progress comes
    // soon, and the compression speed that the estimates use is known early.
    quint64 nextLength = std::min(kFirstBlock, blockSize);
    bool allQueued = false;
    bool endedWithFinalBlock = false;
    // Of one worker, from the blocks finished so far; until the first has finished, a
    // modest guess, so that the first progress does not wait for it.
    double bytesPerSecond = 0;
    auto lastReport = TClock::now();
    quint64 reported = 0;

    const auto readBlock = [&](TBlock& block, quint64 offset, quint64 length) {
        if (block.input.size() < length)
            block.input.resize(length);
        quint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, block.input.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(std::strerror(errno));
            if (n == 0)
                throw std::runtime_error("the file ended early");
            got += static_cast<quint64>(n);
        }
        block.inputSize = static_cast<qint64>(length);
    };

    // Written bytes, the blocks compressed and waiting for their turn, and the estimated
    // part of the blocks being compressed.
    const auto report = [&](std::unique_lock<std::mutex>& lock) {
        quint64 estimate = done;
        const auto now = TClock::now();
        for (quint64 index = nextWrite; index < nextRead; ++index) {
            const TBlock& block = *m_blocks[index % ring];
            if (block.state == TBlock::Done) {
                estimate += static_cast<quint64>(block.inputSize);
            } else if (block.state == TBlock::Working) {
                const double seconds = std::chrono::duration<double>(now - block.started).count();
                const double speed = bytesPerSecond > 0 ? bytesPerSecond : kGuessedBytesPerSecond;
                estimate += static_cast<quint64>(EstimatedDone(seconds * speed, static_cast<double>(block.inputSize)));
            }
        }
        // An estimate never takes back what an earlier one showed.
        reported = std::max(reported, std::min(estimate, readOffset));
        lastReport = TClock::now();
        lock.unlock();
        progress(reported);
        lock.lock();
    };

    std::unique_lock lock(m_mutex);
    for (;;) {
        input.CheckGoOn();
        if (!sampleDecided) {
            const bool ended = input.Ended();
            const quint64 size = input.Size();
            if (size >= m_options.sampleMinSize && (ended || size >= 2 * m_options.sampleMinSize)) {
                const quint64 region = ended ? size : 2 * m_options.sampleMinSize;
                sampled = std::async(std::launch::async, [fd, region, this] { return SampleLevel(fd, region, m_options.level); });
                sampleDecided = true;
            } else if (ended) {
                sampleDecided = true;
            }
        }
        if (sampled.valid() && sampled.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            level = sampled.get();
            result.level = level;
        }

        // Fill the free blocks of the ring with the next blocks of the input, as far as
        // its bytes are there.
        while (!allQueued && nextRead - nextWrite < ring) {
            const bool ended = input.Ended();
            const quint64 size = input.Size();
            if (size < readOffset)
                throw std::runtime_error("the file became shorter");
            quint64 length = nextLength;
            if (ended) {
                // The rest of a finished input is shared out among the workers, so that
                // the file's end does not wait on one worker's long last block.
                const quint64 threads = m_workers.size();
                const quint64 rest = size - readOffset;
                if (rest > kFirstBlock && rest <= threads * length)
                    length = std::max(kFirstBlock, (rest + threads - 1) / threads);
            }
            bool last = false;
            if (ended && size <= readOffset + length) {
                length = size - readOffset;
                last = true;
            } else if (size < readOffset + length) {
                break;
            }
            if (length == 0) {
                allQueued = true;
                break;
            }
            TBlock& block = *m_blocks[nextRead % ring];
            lock.unlock();
            readBlock(block, readOffset, length);
            lock.lock();
            block.lastOfFile = last;
            // A file that is one small block: the product's own files.
            block.level = last && readOffset == 0 ? kSmallFileLevel : level;
            if (result.level == 0 || block.level == kSmallFileLevel)
                result.level = block.level;
            block.state = TBlock::Queued;
            m_queue.push_back(&block);
            m_workReady.notify_one();
            ++nextRead;
            readOffset += length;
            nextLength = std::min(2 * nextLength, blockSize);
            allQueued = last;
        }

        if (nextWrite == nextRead) {
            if (allQueued)
                break;
            // Waiting for the file's writer.
            m_blockDone.wait_for(lock, kGrowthPoll);
            if (progress && TClock::now() - lastReport >= kProgressInterval)
                report(lock);
            continue;
        }
        TBlock& block = *m_blocks[nextWrite % ring];
        const bool ready = m_blockDone.wait_until(lock, lastReport + kProgressInterval, [&] { return block.state == TBlock::Done; });
        if (!ready) {
            if (progress)
                report(lock);
            continue;
        }
        if (block.error)
            std::rethrow_exception(block.error);
        // The speed of one worker: the time the block took, not the time it then waited.
        const double seconds = std::chrono::duration<double>(block.finished - block.started).count();
        if (seconds > 0) {
            const double rate = static_cast<double>(block.inputSize) / seconds;
            bytesPerSecond = bytesPerSecond > 0 ? 0.7 * bytesPerSecond + 0.3 * rate : rate;
        }
        lock.unlock();
        sink(reinterpret_cast<const char*>(block.output.data()), block.outputSize);
        result.crc = static_cast<quint32>(crc32_combine(result.crc, block.crc, static_cast<z_off_t>(block.inputSize)));
        result.compressedSize += static_cast<quint64>(block.outputSize);
        done += static_cast<quint64>(block.inputSize);
        endedWithFinalBlock = block.lastOfFile;
        lock.lock();
        block.state = TBlock::Free;
        ++nextWrite;
        if (progress && (allQueued && nextWrite == nextRead ? true : TClock::now() - lastReport >= kProgressInterval / 2))
            report(lock);
    }
    lock.unlock();
    if (!endedWithFinalBlock) {
        // The input ended on a block's end (or was empty): an empty final block of fixed
        // codes closes the stream.
        static const char kEmptyFinal[] = {0x03, 0x00};
        sink(kEmptyFinal, 2);
        result.compressedSize += 2;
    }
    // The level chosen is reported even when the file was done before the choice.
    if (sampled.valid())
        result.level = sampled.get();
    result.size = readOffset;
    if (progress)
        progress(result.size);
    return result;
}
