#pragma once
// The program's own log of what it did, "QXMentes.log" beside the program: one line per
// backup, restore and maintenance, and one per check, deletion and second copy that
// follows a backup. UTF-8, one line per operation, the fields separated by tabs:
//
//   time  machine  kind  databases  archive  size  duration  result  error
//
// time "2024.05.17 14:30:00" (when the operation started), databases joined by ", ",
// size in bytes (empty when unknown), duration "h:mm:ss", result "sikeres",
// "sikertelen" or "megszakítva". Each line goes into the file by one write under a lock,
// so it is there whole or not at all; when the file grows past its limit the oldest
// lines are dropped (the file is rewritten whole and renamed into place).

#include "support/DateTime.h"

#include <QString>
#include <QStringList>
#include <optional>

// The kinds of operation.
inline const QString kOpBackup = QStringLiteral("mentés");
inline const QString kOpAutomaticBackup = QStringLiteral("automatikus mentés");
inline const QString kOpCommandLineBackup = QStringLiteral("parancssori mentés");     // "CreateBackup", with the window
inline const QString kOpHeadlessBackup = QStringLiteral("ablak nélküli mentés");      // "--backup"
inline const QString kOpRestore = QStringLiteral("visszaállítás");
inline const QString kOpMaintenance = QStringLiteral("karbantartás");
inline const QString kOpTrialRestore = QStringLiteral("próba-visszaállítás");
inline const QString kOpRetention = QStringLiteral("régi mentés törlése");
inline const QString kOpSecondCopy = QStringLiteral("második példány");
inline const QString kOpRecovery = QStringLiteral("megszakadt művelet befejezése");

enum class TOperationResult { Success, Failure, Cancelled };

struct TOperationRecord {
    TDateTime time = 0;
    QString machine;
    QString kind;
    QStringList databases;
    QString archive;            // the archive, the backup file or the log line it concerns
    qint64 size = -1;           // bytes; -1 when unknown
    qint64 durationMs = -1;     // -1 when not measured
    TOperationResult result = TOperationResult::Success;
    QString error;
};

// The log beside the program.
QString OperationLogPath(const QString& programDir);

// The limit of the file; past it the oldest lines go, down to about half of it.
inline constexpr qint64 kOperationLogLimit = 1024 * 1024;

QString OperationResultText(TOperationResult result);
// One line of the log, without its line end. Tabs and line breaks inside a field become
// blanks and " / ", so that every record stays one line.
QString OperationLogLine(const TOperationRecord& record);
// The record of a line; std::nullopt when the line is not one.
std::optional<TOperationRecord> ParseOperationLogLine(const QString& line);

// Appends the record. Throws EInOutError when the file cannot be written.
void AppendOperationLog(const QString& path, const TOperationRecord& record, qint64 limit = kOperationLogLimit);

// Whether the kind is one of the backups (manual, automatic, command line, headless).
bool IsBackupKind(const QString& kind);
// The newest backup of the log that succeeded (successful true) or failed; std::nullopt
// when the log holds none (or cannot be read).
std::optional<TOperationRecord> LastBackupRecord(const QString& path, bool successful);
