#pragma once
// Old automatic archives. The automatic backups and the manual ones may share a folder
// and their names look alike, so the folder keeps a list of the automatic archives that
// passed their checks, "QXMentes-automatikus.lst" (UTF-8, one file name per line). Only
// archives on that list are ever deleted: a manual archive, a file of another name or
// an archive that failed its checks stays whatever its age.

#include <QString>
#include <QStringList>

inline const QString kAutomaticArchiveList = QStringLiteral("QXMentes-automatikus.lst");

// Adds a checked automatic archive (a file name in folder) to the folder's list; names
// of files no longer there leave it. Throws EInOutError when the list cannot be written.
void RecordAutomaticArchive(const QString& folder, const QString& archiveName);

// The listed archives that are there, oldest first (by the time stamp of the name, then
// by the file's time); names without a valid stamp are left out.
QStringList AutomaticArchives(const QString& folder);

struct TPruneResult {
    QStringList deleted;   // paths
    QStringList failed;    // paths that could not be deleted
};

// Deletes the oldest listed archives so that `keep` of them stay; nothing when keep is 0
// or less (keep all). The newest is never deleted. The list then names what is left.
TPruneResult PruneAutomaticArchives(const QString& folder, int keep);
