#pragma once
// What follows a backup run, the same in the window and on the command line: the trial
// restore of the archive (when switched on), the retention of the automatic archives,
// the second copy, and the operation log's lines. The order is the point: an archive
// counts only once it is checked; old automatic archives go only after a new one was
// made and checked. An archive that failed its check is renamed (see
// FailedArchiveName), is never copied, and joins the automatic archives under that
// name, to be pruned in its turn. One whose check could not run is copied but prunes
// nothing.

#include "support/DateTime.h"
#include "support/OperationLog.h"
#include "wizard/core/OperationView.h"
#include "wizard/core/TrialRestore.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>

class TQXEngine;

// What a backup run left behind.
struct TBackupFacts {
    QString kind;                  // of the operation log
    TDateTime started = 0;
    QElapsedTimer clock;           // running since the start
    QStringList databases;         // the databases the run was to back up
    QStringList backupFiles;       // the backup files the server finished
    QString archivePath;           // server machine: the archive of the run
    bool archived = false;         // server machine: the archive is in place
    bool completed = false;        // the run did all it had to do
    bool cancelled = false;        // the operator stopped it
    QString failure;               // why it did not complete
    QString automaticFolder;       // when the archive is an automatic one: the folder whose automatic archives it joins
    // What the backup service wrote of each database (TBackupRecordCounts of its
    // output), the trial restore's reference; a database without counts is checked
    // for restoring and coming online only.
    TDatabaseCounts recordCounts;
};

// How the steps are shown and run: progress rows and blocking work on the window's
// worker, lines on the console.
struct TAftercareView {
    std::function<void(const QString& caption, TStepState state)> progress;
    // Runs blocking work (on a worker, or at once); rethrows its error.
    std::function<void(const std::function<void()>& work)> runBlocking;
    // The database server's output lines; called from the blocking work.
    std::function<void(const QString& line)> serverLine;
};

struct TAftercareResult {
    bool checked = false;          // an archive was made and passed the checks that are on
    QString archivePath;           // where the archive is now: a failed one carries the failed-check suffix
    QString checkFailure;          // what the trial restore found; the archive is unusable
    QString checkNotRun;           // why the trial restore could not run: the archive is not checked
    QString copyFailure;           // why the second copy was not made
    QString retentionFailure;      // what of the old archives or copies could not be listed or deleted
    QStringList deleted;           // old automatic archives deleted
    QString logFailure;            // the operation log could not be written
};

inline const QString kTrialRestoreRow = QStringLiteral("Próba-visszaállítás");
inline const QString kRetentionRow = QStringLiteral("Régi automatikus mentések törlése");
QString SecondCopyRow(const QString& folder);

TAftercareResult FinishBackup(TQXEngine& engine, const TBackupFacts& facts, const TAftercareView& view);

// One line into the operation log beside the program, the machine's name filled in. An
// error is returned as its text (empty: written); a log that cannot be written must not
// stop an operation.
QString LogOperation(const QString& programDir, TOperationRecord record);
