#pragma once
// The shared backup log "Backup.log" (paths of the database backup files that client
// machines had the server write, one per line), its display lines, the backup record
// in the product's "TarlomServer.ini" and the time of the last automatic backup.

#include "support/DateTime.h"
#include <QString>
#include <QStringList>

// ---- Display lines -----------------------------------------------------------------

// The display line of a log entry: ">>> 2024.05.17 14:30 (v5.10.12) <<<", from the
// entry's stamp and display version. Throws EConvertError when the stamp is invalid.
QString BackupLogLine(const QString& entry);

// Clears result and fills it with one display line per run, in log order. An entry
// without a valid stamp is left out: one bad line of the shared file must not hide
// every run.
void BackupLogLines(const QStringList& log, QStringList& result);

// Clears result and fills it with the entries whose display line equals line, in log
// order (entries without a valid stamp left out).
void BackupLogFiles(const QString& line, const QStringList& log, QStringList& result);

// ---- The log file ------------------------------------------------------------------

// Wait for the lock beside the log, and the age after which a lock left behind by a
// program that died is taken over.
inline constexpr int kBackupLogLockTimeoutMs = 35000;
inline constexpr int kBackupLogStaleLockMs = 30000;

// The entries of the log file in file order; empty when the file does not exist. Blank
// lines are no entries. Throws EInOutError when the file exists but cannot be read.
QStringList LoadBackupLog(const QString& path);

// Writes log to the file, keeping what other machines added since loadedFromFile was
// read: the file's current entries in order, then the entries of log that are neither
// in loadedFromFile (this program's own appends) nor in the file yet (compared without
// regard to case). The merged list becomes log; the caller takes it as its new
// loadedFromFile. Runs under the lock file path + ".lock", so programs saving at the
// same time lose nothing. The file keeps its encoding (a new one, or one of plain ASCII,
// is code page 1250); every line ends in CR LF. Throws EInOutError on failure, leaving
// the file and log unchanged.
void SaveBackupLog(const QString& path, const QStringList& loadedFromFile, QStringList& log,
                   int lockTimeoutMs = kBackupLogLockTimeoutMs);

// ---- Backup record and last automatic backup ---------------------------------------

// Records a backup in section "Mentes" of the product's server file: "Idopont" (short
// date), "Szamitogep", "UserID". Writes nothing when the file does not exist; the rest
// of the file stays as it is. Throws EInOutError when the file cannot be written.
void WriteBackupRecord(const QString& serverIniPath, TDateTime date, const QString& hostName,
                       const QString& userId);

// "LastBackup"/"LastBackupTime" of the program's settings file; 0 when the file or the
// value is missing, empty or unreadable.
TDateTime ReadLastAutoSave(const QString& qxMentesIni);
// Writes it as short date + " " + long time ("2024.05.17 14:00:02"). Throws EInOutError.
void WriteLastAutoSave(const QString& qxMentesIni, TDateTime value);
