#include "support/RestoreKit.h"

#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QDir>
#include <QFile>

namespace RestoreKit {

QString BackupFileName(const QString& database, const QString& stamp)
{
    return stamp + QLatin1Char('-') + database.left(database.indexOf(QLatin1Char('.'))) + QStringLiteral(".gbk");
}

Installation::Installation()
{
    program = root.filePath(QStringLiteral("program")) + QLatin1Char('/');
    network = root.filePath(QStringLiteral("network")) + QLatin1Char('/');
    data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
    for (const QString& folder : {program, network, data})
        QDir().mkpath(folder);
    TestKit::WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n");
}

void Installation::Configure(const QString& databasePath)
{
    const QString path = databasePath.isEmpty() ? data + QStringLiteral("tarlom.gdb") : databasePath;
    TestKit::WriteFile(program + QStringLiteral("Tarlom.ini"),
                       QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(path, network).toUtf8());
}

void Installation::CopyDatabases(const QString& templates, const QStringList& names, const QString& connectionPrefix)
{
    for (const QString& name : names) {
        if (!QFile::copy(templates + name, data + name))
            throw Exception(QStringLiteral("Cannot copy %1").arg(name));
        FbTestEnv::Execute(connectionPrefix + data + name,
                           {QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')").arg(kLaterPartnerId)});
    }
}

QStringList UserRows()
{
    return {
        QStringLiteral("INSERT INTO actuser (usernum, handle, ipadress) VALUES (1, 0, '10.99.0.1')"),
        QStringLiteral("INSERT INTO actuser (usernum, handle, ipadress) VALUES (2, 0, '10.99.0.2')"),
        QStringLiteral("INSERT INTO iactuser (pkod) VALUES (7)"),
        QStringLiteral("INSERT INTO qxiactuser (usernum, handle, ipaddress) VALUES (3, 0, '10.99.0.3')"),
    };
}

void BackUp(const QString& serverPath, const QString& backupFile)
{
    TIBBackupService backup;
    backup.Protocol = TProtocol::TCP;
    backup.ServerName = FbTestEnv::TcpServer();
    backup.Params = FbTestEnv::AdminParams();
    backup.DatabaseName = serverPath;
    backup.BackupFile = QStringList{backupFile};
    backup.RunToEnd({});
}

void BringOnline(const QString& serverPath)
{
    TIBConfigService config;
    config.Protocol = TProtocol::TCP;
    config.ServerName = FbTestEnv::TcpServer();
    config.Params = FbTestEnv::AdminParams();
    config.DatabaseName = serverPath;
    config.BringDatabaseOnline();
}

qint64 PartnerCount(const QString& connectionPath)
{
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner"));
}

qint64 UserRowCount(const QString& connectionPath)
{
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT (SELECT count(*) FROM actuser) + (SELECT count(*) FROM iactuser) + "
                                                                  "(SELECT count(*) FROM qxiactuser) FROM rdb$database"));
}

bool HasLaterRow(const QString& connectionPath)
{
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner WHERE id = %1").arg(kLaterPartnerId)) > 0;
}

int ShutdownMode(const QString& connectionPath)
{
    try {
        return static_cast<int>(FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")));
    } catch (const Exception&) {
        return -1;
    }
}

qint64 CreationStamp(const QString& connectionPath)
{
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT DATEDIFF(MILLISECOND FROM TIMESTAMP '2000-01-01 00:00:00' "
                                                                  "TO MON$CREATION_DATE) FROM MON$DATABASE"));
}

QStringList BackupFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.gbk")}, QDir::Files, QDir::Name);
}

QStringList SafetyCopiesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("OLD_QX*")}, QDir::Files, QDir::Name);
}

bool WriteTruncated(const QString& source, const QString& target)
{
    const QByteArray whole = TestKit::ReadAll(source);
    return !whole.isEmpty() && TestKit::WriteFile(target, whole.left(whole.size() / 2));
}

}  // namespace RestoreKit
