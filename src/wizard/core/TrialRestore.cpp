#include "wizard/core/TrialRestore.h"

#include "platform/Exceptions.h"
#include "platform/Zip.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "wizard/core/QXEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

namespace {

using TTableCounts = QMap<QString, qint64>;  // upper-case table name -> rows

QString ConnectionTo(const TTrialRestoreTarget& target, const QString& path)
{
    const QString server = ExtractServerName(target.databaseDir);
    return server.isEmpty() ? path : server + QLatin1Char(':') + path;
}

// The rows of every table of the database's own tables.
TTableCounts CountRows(const QString& connectionPath, const QStringList& params)
{
    TIBDatabase database;
    database.DatabaseName = connectionPath;
    database.Params = params;
    // Dialect 3 for the quoted names: a table's name may hold any character.
    database.SQLDialect = 3;
    database.Open();
    TTableCounts counts;
    for (const QString& table : database.GetTableNames()) {
        TIBQuery query(database);
        QString quoted = table;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        query.SQL = QStringLiteral("SELECT COUNT(*) AS N FROM \"") + quoted + QLatin1Char('"');
        query.Open();
        counts.insert(table.toUpper(), query.FieldAsInteger(QStringLiteral("N")));
        query.Close();
    }
    database.Close();
    return counts;
}

QStringList Differences(const QString& database, const TTableCounts& source, const TTableCounts& restored)
{
    QStringList differences;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        if (!restored.contains(it.key()))
            differences << QStringLiteral("A(z) %1 próba-visszaállításából hiányzik a(z) %2 tábla.").arg(database, it.key());
        else if (restored.value(it.key()) != it.value())
            differences << QStringLiteral("A(z) %1 próba-visszaállításában a(z) %2 tábla %3 sort tartalmaz, az adatbázisban %4 sor van.")
                               .arg(database, it.key())
                               .arg(restored.value(it.key()))
                               .arg(it.value());
    }
    for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
        if (!source.contains(it.key()))
            differences << QStringLiteral("A(z) %1 próba-visszaállításában olyan tábla is van (%2), amely az adatbázisban nincs.").arg(database, it.key());
    }
    return differences;
}

}  // namespace

TTrialRestoreTarget TrialRestoreTargetOf(TQXEngine& engine)
{
    TTrialRestoreTarget target;
    target.protocol = engine.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    target.serviceServer = ServiceServerName(engine.FServerMachine, engine.FDatabasePath);
    target.serviceLogin = engine.ServiceLoginParams();
    target.databaseDir = engine.FDatabaseDir;
    target.connectionParams = engine.IBDatabase().Params;
    target.scratchParent = QDir::tempPath();
    return target;
}

void TrialRestoreArchive(const QString& archivePath, const TTrialRestoreTarget& target,
                         const std::function<void(const QString& line)>& onLine)
{
    QTemporaryDir scratch(IncludeTrailingPathDelimiter(target.scratchParent) + QStringLiteral("QXProba-XXXXXX"));
    if (!scratch.isValid())
        throw EInOutError(QStringLiteral("A próba-visszaállítás ideiglenes mappája nem hozható létre: %1").arg(scratch.errorString()));
    // The database server may run as a user of its own: it must read the unpacked files
    // and write the scratch databases here, but need not list the folder.
    QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::WriteGroup |
                                              QFileDevice::ExeGroup | QFileDevice::WriteOther | QFileDevice::ExeOther);

    QStringList backups;
    try {
        backups = ZipExtract(archivePath, scratch.path(), QStringLiteral("*.gbk"));
    } catch (const std::exception& error) {
        throw Exception(QStringLiteral("A mentés kicsomagolása nem sikerült: ") + ErrorMessageOf(error));
    }
    QStringList differences;
    int restoredCount = 0;
    for (const QString& backup : std::as_const(backups)) {
        const QString database = DatabaseNameFromBackupFile(QFileInfo(backup).fileName());
        if (database.isEmpty())
            continue;
        const QString scratchDatabase = scratch.filePath(database);
        TIBRestoreService restore;
        restore.Protocol = target.protocol;
        restore.ServerName = target.serviceServer;
        restore.Params = target.serviceLogin;
        restore.DatabaseName = QStringList{scratchDatabase};
        restore.BackupFile = QStringList{backup};
        restore.PageSize = 8192;
        restore.PageBuffers = 0;
        restore.Replace = true;
        restore.CreateNewDB = true;
        TTableCounts restored;
        try {
            restore.RunToEnd([&](const QString& line) {
                if (onLine)
                    onLine(line);
            });
            restore.Detach();
            restored = CountRows(ConnectionTo(target, scratchDatabase), target.connectionParams);
        } catch (const std::exception& error) {
            restore.Detach();
            throw Exception(QStringLiteral("A(z) %1 mentése nem állítható vissza: %2").arg(database, ErrorMessageOf(error)));
        }
        TTableCounts source;
        try {
            source = CountRows(target.databaseDir + database, target.connectionParams);
        } catch (const std::exception& error) {
            throw Exception(QStringLiteral("A(z) %1 adatbázis nem nyitható meg az összevetéshez: %2").arg(database, ErrorMessageOf(error)));
        }
        differences << Differences(database, source, restored);
        ++restoredCount;
    }
    if (restoredCount == 0)
        throw Exception(QStringLiteral("A mentésben nincs adatbázis-mentés."));
    if (!differences.isEmpty())
        throw Exception(differences.join(QLatin1Char('\r')));
}
