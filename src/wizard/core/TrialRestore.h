#pragma once
// The trial restore of an archive: every database backup file in it is restored by the
// same engine that holds the product's databases, into a scratch database in a
// temporary folder of this machine; the scratch database must come online and hold the
// same tables with the same numbers of rows as the product's database it was made of.
// The scratch files are deleted afterwards, whatever the outcome.

#include "platform/firebird/IBServices.h"

#include <QString>
#include <QStringList>
#include <functional>

class TQXEngine;

// Where and how the scratch databases are made.
struct TTrialRestoreTarget {
    TProtocol protocol = TProtocol::Local;
    QString serviceServer;            // ServerName of the restore service
    QStringList serviceLogin;         // "user_name=...", "password=..."
    QString databaseDir;              // the product databases' folder as connections name it
    QStringList connectionParams;     // of the SQL connections (login, character set)
    QString scratchParent;            // the folder that receives the temporary folder
};

// The engine's own settings: its services' login and server, its databases' folder,
// the system's temporary folder. Only for the server machine: elsewhere the server
// cannot see this machine's temporary folder.
TTrialRestoreTarget TrialRestoreTargetOf(TQXEngine& engine);

// Restores and compares every "*.gbk" entry of the archive. Throws Exception with a
// Hungarian text naming every difference, or the failure. onLine gets the server's
// output lines.
void TrialRestoreArchive(const QString& archivePath, const TTrialRestoreTarget& target,
                         const std::function<void(const QString& line)>& onLine = {});
