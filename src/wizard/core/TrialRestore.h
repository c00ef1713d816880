#pragma once
// The trial restore of an archive: every database backup file in it is restored by the
// same engine that holds the product's databases, into a scratch database in a
// temporary folder of this machine. The scratch database must come online and hold the
// tables, with the numbers of rows, that the backup itself wrote: the backup service
// names them in its output. The live database is no reference, since it moves on while
// the backup runs. An archive whose counts are not known (one made earlier) is checked
// for restoring and coming online only. The scratch files are deleted afterwards,
// whatever the outcome.
//
// Two kinds of failure are told apart: Exception, the archive did not pass; and
// ETrialNotRun, the check could not be made here (no temporary folder, no room in it,
// the server not reachable or refusing the login), which says nothing of the archive.

#include "platform/Exceptions.h"
#include "platform/firebird/IBServices.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class TQXEngine;

using TTableCounts = QMap<QString, qint64>;           // table name as the server writes it -> rows
using TDatabaseCounts = QMap<QString, TTableCounts>;  // database file name ("tarlom.gdb") -> its tables

// The rows the backup service wrote of each table, from its verbose output fed line by
// line: "gbak:    writing data for table NAME", then "gbak:N records written" (repeated
// while a large table is written; the last one counts). A table whose count never came
// is kept with -1: it must be there, of any size.
class TBackupRecordCounts {
public:
    void Add(const QString& line);
    const TTableCounts& Counts() const { return m_counts; }

private:
    QString m_table;
    TTableCounts m_counts;
};

// The trial could not be made; Message() says why, in Hungarian.
class ETrialNotRun : public Exception {
public:
    using Exception::Exception;
};

// Before the reason of a trial restore that could not run, in the log and the messages.
inline const QString kTrialNotRun = QStringLiteral("A mentés nem ellenőrzött, a próba-visszaállítás nem futott le: ");

// Where and how the scratch databases are made.
struct TTrialRestoreTarget {
    TProtocol protocol = TProtocol::Local;
    QString serviceServer;            // ServerName of the restore service
    QStringList serviceLogin;         // "user_name=...", "password=..."
    QString databaseDir;              // the product databases' folder as connections name it (its server part is used)
    QStringList connectionParams;     // of the SQL connections (login, character set)
    QString scratchParent;            // the folder that receives the temporary folder
};

// The engine's own settings: its services' login and server, its databases' folder,
// the system's temporary folder. Only for the server machine: elsewhere the server
// cannot see this machine's temporary folder.
TTrialRestoreTarget TrialRestoreTargetOf(TQXEngine& engine);

struct TTrialRestoreOptions {
    // What the backup wrote of each database. A database of the archive without an
    // entry, or with an empty one (a backup run without verbose output), is checked for
    // restoring and coming online only; an entry whose database is missing from the
    // archive is a failure.
    TDatabaseCounts counts;
    QString password;                 // of an encrypted archive
    std::function<void(const QString& line)> onLine;   // the server's output lines
};

// Restores and checks every "*.gbk" entry of the archive. Throws Exception with a
// Hungarian text naming every difference, or the failure; ETrialNotRun when the check
// could not be made.
void TrialRestoreArchive(const QString& archivePath, const TTrialRestoreTarget& target, const TTrialRestoreOptions& options = {});
