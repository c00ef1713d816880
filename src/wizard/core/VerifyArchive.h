#pragma once
// "QXMentes --verify ARCHIVE [--trial-restore] [--password JELSZÓ]": checks an archive
// of any time, changing nothing:
//   - every entry reads back whole (the local headers agree with the central
//     directory, each entry inflates to its size and CRC; encrypted entries with the
//     password, their authentication code included);
//   - each ".gbk" entry is the backup of one of the product's databases, each database
//     at most once, under a name the restore of this archive finds, and its header is
//     a backup header naming that database;
//   - with --trial-restore, the backups restore into scratch databases that come online
//     (an archive carries no record counts, so the rows are not compared).
// Progress goes to `out`, in Hungarian; every reason of a failure to `err`.

#include "wizard/core/TrialRestore.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

inline const QString kVerifyUsage =
    QStringLiteral("Használat: QXMentes --verify ARCHÍVUM [--trial-restore] [--password JELSZÓ]");

// The exit codes of RunVerify.
enum TVerifyResult : int {
    vrGood = 0,          // every check passed
    vrBad = 1,           // the archive failed a check, cannot be read, or the password is missing or wrong
    vrUsage = 2,         // the arguments are not understood: the usage text is on err
    vrNotChecked = 3,    // the archive passed, but the trial restore could not run here
};

// args: the arguments after "--verify". programDir (with its trailing "/") gives the
// installation whose database engine makes the trial restore: on the database server
// machine that engine, elsewhere this machine's own (embedded) engine.
int RunVerify(const QStringList& args, const QString& programDir, QTextStream& out, QTextStream& err);

// The engine a trial restore of programDir's installation runs on (see above). Throws
// ETrialNotRun when the installation's settings cannot be read.
TTrialRestoreTarget VerifyTrialTarget(const QString& programDir);
