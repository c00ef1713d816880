#pragma once
// Old automatic archives. The automatic backups and the manual ones may share a folder
// and their names look alike, so the folder keeps a list of the automatic archives that
// were made, "QXMentes-automatikus.lst" (UTF-8, one file name per line). Only archives
// on that list are ever deleted: a manual archive or a file of another name stays
// whatever its age. An automatic archive that failed its check is listed under its
// failed-check name (see FailedArchiveName) and goes by age like the others, but the
// newest archive that passed is never deleted. The second copy's folder keeps a list
// of its own, of the copies made there (see SecondCopy.h).

#include <QString>
#include <QStringList>

inline const QString kAutomaticArchiveList = QStringLiteral("QXMentes-automatikus.lst");

// Adds an automatic archive (a file name in folder) to the folder's list; names of
// files no longer there leave it. Throws EInOutError when the list cannot be written.
void RecordAutomaticArchive(const QString& folder, const QString& archiveName, const QString& listName = kAutomaticArchiveList);

// The listed archives that are there, oldest first (by the time stamp of the name, then
// by the file's time); names without a valid stamp are left out.
QStringList AutomaticArchives(const QString& folder, const QString& listName = kAutomaticArchiveList);

struct TPruneResult {
    QStringList deleted;   // paths
    QStringList failed;    // paths that could not be deleted
};

// Deletes the oldest listed archives so that `keep` of them stay; nothing when keep is 0
// or less (keep all). The newest is never deleted, nor the newest that passed its check
// (which then stays beside the `keep` newest). The list then names what is left.
TPruneResult PruneAutomaticArchives(const QString& folder, int keep, const QString& listName = kAutomaticArchiveList);
