#pragma once
// Writing a ZIP archive of whole files, and reading it back to check it. The writer
// streams: for each file a local header, its Deflate data (large files deflated in
// parallel, see ParallelDeflate.h), then the header's CRC and sizes filled in; at the
// end the central directory. Sizes and offsets that do not fit 32 bits are written in
// the ZIP64 form. Entries carry their bare names (UTF-8) and their files' dates.

#include "platform/ParallelDeflate.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// The level of large files: the fastest of libdeflate's levels whose archives of
// database backup files stay below those of "zip -9" (see bench/BenchBackup.cpp).
constexpr int kPackLevel = 8;

struct TZipWriteOptions {
    TDeflateOptions deflate{kPackLevel};
    // A size or offset from this value on is written in the ZIP64 form (tests lower it).
    quint64 zip64Threshold = 0xFFFFFFFFu;
};

struct TZipSource {
    QString path;                 // the file
    QString name;                 // its entry name
    QDateTime modified;
};

// What an entry holds, as the writer made it.
struct TZipWritten {
    QString name;
    quint64 size = 0;
    quint64 compressedSize = 0;
    quint32 crc = 0;
    int level = 0;                // the Deflate level of its large blocks
};

// Bytes done of the current file (of fileSize) and of all files (of total).
using TZipByteProgress = std::function<void(quint64 fileDone, quint64 fileSize, quint64 done, quint64 total)>;

// Writes the archive into an open, empty file. Throws EZipError.
std::vector<TZipWritten> ZipWriteArchive(int fd, const std::vector<TZipSource>& files, const TZipWriteOptions& options = {},
                                         const TZipByteProgress& progress = {});

// Reads an archive back through libzip: the entries must be exactly those written, in
// order, and each must inflate to its size and CRC. Throws EZipError naming the first
// entry that differs.
void ZipCheckArchive(const QString& archivePath, const std::vector<TZipWritten>& expected, const TZipByteProgress& progress = {});
