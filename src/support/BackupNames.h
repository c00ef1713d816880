#pragma once
// Backup names: making them, reading the date, version and database back out of them,
// and listing the backups of a folder.
//
//   backup name           "QX" + yymmddhhnn + version tag       QX2405171430v5_10_12
//   backup archive        backup name + ".zip"
//   database backup file  backup name + "-" + database base name + ".gbk"
// Older database backup files, read but never written: backup name + ".gbk" is the main
// database, backup name + "_Scan.gbk" is "scan.gdb".
//
// The readers work on the file-name part of their argument, so a full path may be
// passed (drive-letter, UNC or POSIX form alike).

#include "support/DateTime.h"
#include <QString>
#include <QStringList>

// ---- Making names ------------------------------------------------------------------

// The tag that names carry: 5.10.12.3 -> "v5_10_12", 5.1 -> "v5", 10.2.3.4 -> "v1_2_3"
// (the first part gives only its first character), "" -> "". The last "."-separated part
// is dropped; a version without any "." counts as a one-part version ("7" -> "v7").
QString VersionTag(const QString& version);

// The older compatibility tag: "v" + first three parts whole when the version has at
// least three dots, "" otherwise. 5.10.12.3 -> "v5_10_12", 10.2.3.4 -> "v10_2_3".
QString CurrentVersionTag(const QString& version);

// "QX" + the time stamp yymmddhhnn of now + VersionTag(productVersion).
QString MakeBackupBaseName(TDateTime now, const QString& productVersion);

// The path of a database's backup file on the database server's disk:
// folder of the connection path without its server part + backupName + "-" +
// the database file name without extension + ".gbk".
// ("scan.gdb", "srv:D:\DATA\scan.gdb", "QX2405171430v5_10_12")
//   -> "D:\DATA\QX2405171430v5_10_12-scan.gbk"
QString DatabaseBackupFileNameFor(const QString& databaseFileName, const QString& connectionPath,
                                  const QString& backupName);

// The same backup name with the stamp of the following minute
// ("QX2405171459v5_10_12" -> "QX2405171500v5_10_12"). Throws EConvertError when the
// name has no valid stamp.
QString BackupNameOfNextMinute(const QString& backupName);

// The product version: the second command-line argument when not empty; otherwise the
// file version of "tarlom.exe" in the program folder when that file exists, otherwise
// that of "roz.exe" when it exists; otherwise "". arguments excludes the program itself.
QString ProductVersionFrom(const QStringList& arguments, const QString& programDir);

// An archive whose check failed carries this before its ".zip", so that no one takes it
// for a good one: "QX2612131430v5_10_12-HIBAS.zip". Every reader below reads such a
// name as the archive's own.
inline const QString kFailedArchiveSuffix = QStringLiteral("-HIBAS");

// The name (or path) a failed archive takes: the suffix before its ".zip"
// ("QX2612131430v5_10_12.zip" -> "QX2612131430v5_10_12-HIBAS.zip"); a name that carries
// it already, or does not end in ".zip", is returned as it is.
QString FailedArchiveName(const QString& archive);

// ---- Reading names -----------------------------------------------------------------

// Whether an archive's name (or path) says that its check failed.
bool IsFailedArchiveName(const QString& name);

// The backup name that the database backup files inside an archive carry: the file
// name without ".zip" and without the failed-check suffix
// ("D:/mentések/QX2612131430v5_10_12-HIBAS.zip" -> "QX2612131430v5_10_12").
QString ArchiveBackupName(const QString& archive);


// The date and time of the stamp after the first "QX", whole minutes. Stamps whose first
// digit is 9 are 1990-1999, all others 2000-2089. Throws EConvertError when the stamp is
// missing, shorter than ten characters, or not a valid date and time.
TDateTime BackupDateFromName(const QString& name);

// The raw version tag: the first lower-case "v" after the stamp and the run of digits
// and "_" that follows it (trailing "_" dropped, so "..._Scan.gbk" reads right);
// "" when there is none. "QX2405171430v5_2_1-tarlom.gbk" -> "v5_2_1".
QString BackupTagFromName(const QString& name);

// The version for display: the tag with "_" shown as "." ("v5.10.12"); for a name
// without a tag, its first eight characters ("QX240517").
QString BackupVersionFromName(const QString& name);

// The database a backup file belongs to: "" without ".gbk"; the text after the first "-"
// + ".gdb"; "scan.gdb" for the older "_Scan" form; "tarlom.gdb" otherwise.
QString DatabaseNameFromBackupFile(const QString& name);

// The databases of an archive's entries that contain ".gbk", in entry order, each
// followed by CR LF; "" when there is none.
QString DatabaseNamesFromEntries(const QStringList& entries);

// Whether a backup may be restored under productVersion: its tag equals the tag a backup
// made now would carry. An empty product version accepts every backup.
bool IsBackupNameCompatible(const QString& sampleFileName, const QString& productVersion);

// ---- Listing -----------------------------------------------------------------------

// Appends the names (without folder) of the files in folder that match mask; the mask is
// matched without regard to case, folders are left out, hidden files included. The list
// is not cleared. A missing folder adds nothing.
void ListFiles(const QString& folder, const QString& mask, QStringList& list);

// Clears list and fills it with the "QX*.zip" and "QX*.gbk" names of folder, sorted
// ascending without regard to case. A name whose stamp is no valid date is left out:
// one stray file must not hide the folder's backups.
void ListBackups(const QString& folder, QStringList& list);

// Clears list and fills it with the paths of the "QX*.gbk" files beside backupFilePath
// that carry the same date and display version, the given file among them; files whose
// stamp is no valid date are left out. Throws EConvertError when the given file's own
// stamp is not valid.
void ListBackupSet(const QString& backupFilePath, QStringList& list);
