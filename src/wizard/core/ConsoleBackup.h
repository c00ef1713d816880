#pragma once
// One backup without any window, for servers without a desktop (cron, a systemd timer):
// what the command-line backup makes (on the database server machine the archive, on
// another machine the backup files on the server and their lines in "Backup.log"),
// into a given folder or the automatic-backup folder, followed by the checks,
// retention and second copy of every backup and its line in the operation log.
// Progress lines go to `out` in Hungarian; the reason of a failure to `err`. Nothing of
// the window's settings or of the schedule is written, and no question is asked: an
// archive of the same name is never overwritten.

#include "wizard/core/QXEngine.h"

#include <QTextStream>

// Returns the process's exit code: 0 when the backup was made (and passed its checks),
// 1 otherwise. folder: empty for the automatic-backup folder of "QXMentes.ini".
int RunConsoleBackup(const TProgramEnvironment& environment, const QString& folder, QTextStream& out, QTextStream& err);

// The automatic-backup folder the window uses: "QXMentes.ini" [TfrmMain]
// editAutoSaveDirectory_Path, or "mentések" beside the program.
QString AutomaticBackupFolder(const QString& programDir);
