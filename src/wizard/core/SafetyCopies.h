#pragma once
// Safety copies: what a restore keeps of the databases it replaces, so that a restore
// that fails half-way can put them back. On the database server machine they are file
// copies beside the databases; on a client machine, which cannot see the server's
// disk, backups that the server makes into the database folder.
//
// Names: "OLD_QX" + yymmddhhnn + version tag + "-" + file name, for example
// "OLD_QX2405171430v5_10_12-tarlom.gdb" (a client's: "...-tarlom.gbk"). They never
// replace an earlier file: when any name of a run's set is taken, the whole set takes
// the next number, "OLD_QX2405171430v5_10_12-2-tarlom.gdb", "-3-", and so on.

#include "support/DateTime.h"

#include <QList>
#include <QString>
#include <functional>

// "OLD_QX" + the stamp of now + the version tag.
QString SafetyCopyPrefix(TDateTime now, const QString& productVersion);

// The name of fileName in the n-th set of a prefix (n from 1).
QString SafetyCopyName(const QString& prefix, int set, const QString& fileName);

// One file of a set: the folder it goes into (with its trailing separator) and the file
// name it is named after.
struct TSafetyFile {
    QString folder;
    QString fileName;
};

// The first set number for which none of the files' names is taken. Throws
// EInOutError after a hundred taken sets.
int FreeSafetySet(const QString& prefix, const QList<TSafetyFile>& files, const std::function<bool(const QString& path)>& taken);

// Whether anything is at a local path: a file, a folder, a link even when it leads
// nowhere.
bool LocalPathTaken(const QString& path);

// Copies a file to a path where nothing is yet: written as path + ".part" and renamed
// when whole, so a full disk leaves no half copy. Throws EInOutError with the reason.
void CopyToNewFile(const QString& source, const QString& target);

// Puts a copy in place of a file: written beside the file and renamed over it, so that
// a copy that cannot be made leaves the file as it is. The copy stays. Throws
// EInOutError.
void PutCopyInPlace(const QString& copy, const QString& target);

// Renames a file, replacing what is at the new name. Throws EInOutError.
void RenameOver(const QString& from, const QString& to);
