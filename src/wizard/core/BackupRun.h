#pragma once
// The backup operation, the one way every front end makes a backup: the window's
// backup (started by the operator or by the product's scheduler with "CreateBackup"),
// the automatic backup of the schedule, the command line's `--backup` and the backup
// half of the maintenance. The database server's backup service writes each
// database's backup file beside the database; on the server machine the files are
// packed into one archive (while the server writes them) with the product's own files
// and deleted, on other machines they stay on the server and are entered in the shared
// backup log. The checks, retention and second copy follow (BackupAftercare.h).
//
// A run takes a free backup name first: never the name of a file that another run,
// on this machine or another, wrote or logged (two machines may back up in the same
// minute).

#include "wizard/core/BackupAftercare.h"
#include "wizard/core/OperationView.h"
#include "wizard/core/QXEngine.h"

#include <QString>
#include <QStringList>

enum class TBackupKind {
    Manual,        // the operator, through the window
    CommandLine,   // "CreateBackup": the product's scheduler, through the window
    Automatic,     // the schedule
    Headless,      // `--backup`, without a window
    Maintenance,   // the maintenance's first half: no archive, no checks
};

struct TBackupRequest {
    TRunSettings settings;
    TBackupKind kind = TBackupKind::Manual;
    // Server machine, manual and command-line backups: the archive the operator chose.
    // When it carries the proposed name, it follows the free name the run takes.
    QString archivePath;
    // Server machine, automatic and headless backups: the folder of the archive.
    QString folder;
};

struct TBackupOutcome {
    TBackupFacts facts;
    TAftercareResult aftercare;
    QString backupName;            // the name the run took
    QString archivePath;           // server machine: the archive (also when it failed)
    // Client machine: the backup log as the run left it (its lines added).
    bool logWritten = false;
    QStringList backupLog;
    QStringList backupLogAsLoaded;
    QStringList madeFiles;         // the backup files the server finished
    QString notRemoved;            // backup files that could not be removed after packing
    // The run could not even begin (a target folder that cannot be made): not told by
    // the run; the front end says it once the run has ended.
    QString preparationFailure;
    // The alert sent of a failed or warned backup: why it could not be sent (empty when
    // it went, or none was due or configured).
    QString alertFailure;
};

QString BackupKindName(TBackupKind kind);

// Runs the whole backup; reports every failure through the view and in the outcome.
TBackupOutcome RunBackup(const TBackupRequest& request, TOperationView& view);

// The first backup name from `name` on (minute by minute, an hour at most) whose files
// are neither in the backup log (read afresh) nor on the server's disk, nor, for
// archivePath, an existing archive. The engine's own values; blocks on the server.
QString FreeBackupName(TQXEngine& engine, const QString& name, const QString& archiveFolder);
