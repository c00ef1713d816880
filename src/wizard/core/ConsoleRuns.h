#pragma once
// The operations without any window, for servers without a desktop (cron, a systemd
// timer): the same runs the window drives, through the command line's view. Progress
// lines go to `out` in Hungarian; the reason of a failure to `err`. Nothing of the
// window's settings or of the schedule is written.
//
// Exit codes: 0 done (a backup: made and checked), 1 failed, 2 refused or bad usage, 3
// the backup was made and checked but a follow-up failed (the second copy, retention,
// an alert) or the trial restore could not run.
// A run that replaces or shuts down data is refused unless `yes` is set: it then says
// what it would do and touches nothing.

#include "wizard/core/QXEngine.h"

#include <QTextStream>
#include <optional>

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitFollowUpFailed = 3;

// One backup into folder (empty: the automatic-backup folder of "QXMentes.ini"): on the
// database server machine the archive, on another machine the backup files on the server
// and their lines in "Backup.log"; then the checks, retention and second copy. An
// archive of the same name is overwritten only with `yes`.
int RunConsoleBackup(const TProgramEnvironment& environment, const QString& folder, bool yes, QTextStream& out, QTextStream& err);

// The maintenance: backup at once followed by restore, with the checks of the window.
int RunConsoleMaintenance(const TProgramEnvironment& environment, bool yes, QTextStream& out, QTextStream& err);

// The restore of an archive or a backup file with its set (server machine), or of the
// run of "Backup.log" that holds the backup file (client machine).
// password: of an encrypted archive (a second copy).
int RunConsoleRestore(const TProgramEnvironment& environment, const QString& source, bool yes, const std::optional<QString>& password,
                      QTextStream& out, QTextStream& err);

// The automatic-backup folder the window uses: "QXMentes.ini" [TfrmMain]
// editAutoSaveDirectory_Path, or "mentések" beside the program.
QString AutomaticBackupFolder(const QString& programDir);
