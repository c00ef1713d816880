#pragma once
// ZIP archives over libzip: pack files under their bare names (Deflate, strongest
// level), list entries, extract entries. Archives are written to a temporary file
// beside the target and renamed into place only when complete.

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
// first). Masks that match nothing are skipped. Throws EZipError on failure; an existing
// archive at archivePath is replaced only on success.
void ZipCreate(const QString& archivePath, const QStringList& fileMasks, const TZipProgress& progress = {});

// Entry names of the archive, in archive order; mask ("*.gbk", case-insensitive) or all.
QStringList ZipListEntries(const QString& archivePath, const QString& mask = QString());

// Extracts the entries whose names match the mask into folder (stored folders ignored);
// returns the paths written. Throws EZipError.
QStringList ZipExtract(const QString& archivePath, const QString& folder, const QString& mask,
                       const TZipProgress& progress = {});
