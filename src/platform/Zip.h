#pragma once
// ZIP archives: pack files under their bare names (Deflate, on every core: see
// ZipWriter.h), list entries and extract them (libzip, any standard ZIP). Archives are
// written to a temporary file beside the target, read back and checked, and renamed
// into place only then. Every routine may run on any thread; progress is called on the
// thread that runs the routine.

#include "platform/Exceptions.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <thread>

class EZipError : public Exception {
public:
    using Exception::Exception;
};

// Whole-archive progress in percent, 0..100 (and the current file's), in steps of a
// hundredth of a percent: on a multi-gigabyte file a whole percent takes seconds.
using TZipProgress = std::function<void(double filePercent, double archivePercent)>;

// Expands the masks ("dir/avconfig_*.ini", plain paths) to existing regular files that
// are not hidden, in mask order, and packs them into archivePath under their bare
// names. Names match without regard to letter case (a plain path takes its exact name
// first). Masks that match nothing are skipped. The written archive is read back (every
// entry's size and CRC) before it takes its place. Throws EZipError on failure; an
// existing archive at archivePath is replaced only on success. Progress moves at least
// every 100 ms.
void ZipCreate(const QString& archivePath, const QStringList& fileMasks, const TZipProgress& progress = {});

// Packs an archive while the files that go last into it are still being written by
// another program: the database server's backup files are packed as the server writes
// them, on a thread of the packer's own. The archive holds what ZipCreate would make of
// the masks followed by the followed files, in the order given. What goes wrong in the
// packing is kept and comes out of Finish.
class TZipPacker {
public:
    TZipPacker(const QString& archivePath, const QStringList& fileMasks);
    // Without a Finish that succeeded the packing is given up and leaves no file.
    ~TZipPacker();
    TZipPacker(const TZipPacker&) = delete;
    TZipPacker& operator=(const TZipPacker&) = delete;

    // The next entry: a file that is being written now (or soon).
    void Follow(const QString& path);
    // Its writer has finished it.
    void Complete(const QString& path);
    // Once every followed file is complete: packs the rest, reads the archive back and
    // puts it in place, as ZipCreate does. Throws EZipError.
    void Finish(const TZipProgress& progress = {});

private:
    struct TState;
    std::unique_ptr<TState> m_state;
    std::thread m_thread;
};

// For tests: runs on each archive that ZipCreate has written, before it is read back.
void SetZipWrittenHookForTesting(std::function<void(const QString& path)> hook);

// Entry names of the archive, in archive order; mask ("*.gbk", case-insensitive) or all.
QStringList ZipListEntries(const QString& archivePath, const QString& mask = QString());

// Extracts the entries whose names match the mask into folder (stored folders ignored);
// returns the paths written. Throws EZipError.
QStringList ZipExtract(const QString& archivePath, const QString& folder, const QString& mask,
                       const TZipProgress& progress = {});
