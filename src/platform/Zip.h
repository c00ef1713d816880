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

class EZipError : public Exception {
public:
    using Exception::Exception;
};

// Whole-archive progress 0..100 (and the current file's 0..100).
using TZipProgress = std::function<void(int filePercent, int archivePercent)>;

// Expands the masks ("dir/avconfig_*.ini", plain paths) to existing regular files that
// are not hidden, in mask order, and packs them into archivePath under their bare
// names. Names match without regard to letter case (a plain path takes its exact name
// first). Masks that match nothing are skipped. The written archive is read back (every
// entry's size and CRC) before it takes its place. Throws EZipError on failure; an
// existing archive at archivePath is replaced only on success. Progress moves at least
// every 100 ms.
void ZipCreate(const QString& archivePath, const QStringList& fileMasks, const TZipProgress& progress = {});

// For tests: runs on each archive that ZipCreate has written, before it is read back.
void SetZipWrittenHookForTesting(std::function<void(const QString& path)> hook);

// Entry names of the archive, in archive order; mask ("*.gbk", case-insensitive) or all.
QStringList ZipListEntries(const QString& archivePath, const QString& mask = QString());

// Extracts the entries whose names match the mask into folder (stored folders ignored);
// returns the paths written. Throws EZipError.
QStringList ZipExtract(const QString& archivePath, const QString& folder, const QString& mask,
                       const TZipProgress& progress = {});
