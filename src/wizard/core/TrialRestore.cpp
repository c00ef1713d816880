/*
 * Unpacks every backup entry of an archive into a temporary folder, has the server restore each
 * one into a scratch database there, then counts that database's rows and compares them with the
 * counts the backup reported. TBackupRecordCounts builds those counts from the backup's output
 * line by line, and TrialRestoreTargetOf supplies where and as whom the restore runs. Failures of
 * this machine or of the server become ETrialNotRun, and failures of the archive become plain
 * Exception. The QTemporaryDir removes the folder, with whatever is left in it, when the function
 * ends.
 */
#include "wizard/core/TrialRestore.h"

#include "platform/Zip.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "wizard/core/QXEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <iberror.h>

namespace {

QString ConnectionTo(const TTrialRestoreTarget& target, const QString& path)
{
    // The server part of the databases' folder, if there is one, goes before the scratch path, so
    // the count connects to the server that restored the database. Without a server part, the bare
    // path is used.
    const QString server = ExtractServerName(target.databaseDir);
    return server.isEmpty() ? path : server + QLatin1Char(':') + path;
}

// The rows of every table the backup writes data of: the database's own tables,
// global temporary ones included (written with 0 rows), views left out.
TTableCounts CountRows(const QString& connectionPath, const QStringList& params)
{
    TIBDatabase database;
    database.DatabaseName = connectionPath;
    database.Params = params;
    // Dialect 3 for the quoted names: a table's name may hold any character.
    database.SQLDialect = 3;
    database.Open();
    QStringList tables;
    {
        TIBQuery query(database);
        query.SQL = QStringLiteral(
            "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
            "WHERE RDB$VIEW_BLR IS NULL AND (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) "
            "AND (RDB$RELATION_TYPE IS NULL OR RDB$RELATION_TYPE IN (0, 2, 4, 5))");
        query.Open();
        for (; !query.Eof(); query.Next())
            tables << query.FieldAsString(QStringLiteral("RDB$RELATION_NAME")).trimmed();
        query.Close();
    }
    TTableCounts counts;
    for (const QString& table : std::as_const(tables)) {
        TIBQuery query(database);
        QString quoted = table;
        // Doubling each quote keeps the whole name one identifier: a"b becomes "a""b".
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        query.SQL = QStringLiteral("SELECT COUNT(*) AS N FROM \"") + quoted + QLatin1Char('"');
        query.Open();
        counts.insert(table, query.FieldAsInteger(QStringLiteral("N")));
        query.Close();
    }
    database.Close();
    return counts;
}

QStringList Differences(const QString& database, const TTableCounts& written, const TTableCounts& restored)
{
    QStringList differences;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // A written count of -1, a table whose count never came, only requires the table to be
        // present.
        if (!restored.contains(it.key()))
            differences << QStringLiteral("A(z) %1 próba-visszaállításából hiányzik a(z) %2 tábla.").arg(database, it.key());
        else if (it.value() >= 0 && restored.value(it.key()) != it.value())
            differences << QStringLiteral("A(z) %1 próba-visszaállításában a(z) %2 tábla %3 sort tartalmaz, a mentésbe %4 sor került.")
                               .arg(database, it.key())
                               .arg(restored.value(it.key()))
                               .arg(it.value());
    }
    // A table that the restore has but the backup never named is reported too, so the check runs
    // both ways.
    for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
        if (!written.contains(it.key()))
            differences << QStringLiteral("A(z) %1 próba-visszaállításában olyan tábla is van (%2), amelyet a mentés nem írt ki.").arg(database, it.key());
    }
    return differences;
}

QString Megabytes(qint64 bytes)
{
    // Rounds up to whole megabytes: 1 byte gives 1 MB, and 1048577 bytes give 2 MB.
    return QStringLiteral("%1 MB").arg((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

// Failures of the server's side that come from this machine, not from the backup: the
// scratch database cannot be created or written (no room, no rights).
bool IsScratchFailure(const EIBError& error)
{
    return error.HasCode(isc_io_create_err) || error.HasCode(isc_io_write_err);
}

}  // namespace

void TBackupRecordCounts::Add(const QString& line)
{
    // Both patterns accept a line with or without the "gbak:" prefix and any leading spaces; the
    // name is captured up to its last non-space character.
    static const QRegularExpression table(QStringLiteral("^(?:gbak:)?\\s*writing data for table (.*\\S)\\s*$"));
    static const QRegularExpression records(QStringLiteral("^(?:gbak:)?\\s*(\\d+) records written\\s*$"));
    if (const QRegularExpressionMatch match = table.match(line); match.hasMatch()) {
        m_table = match.captured(1);
        // -1 keeps the table as written even if no count line follows.
        m_counts.insert(m_table, -1);
        return;
    }
    // A count only counts after a table line. Each later count overwrites the one before, so the
    // last count of a large table stands.
    if (const QRegularExpressionMatch match = records.match(line); match.hasMatch() && !m_table.isEmpty()) {
        bool ok = false;
        const qint64 rows = match.captured(1).toLongLong(&ok);
        if (ok)
            m_counts.insert(m_table, rows);
        return;
    }
    // Whatever else the backup says ends the table's data.
    if (!line.trimmed().isEmpty())
        m_table.clear();
}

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

void TrialRestoreArchive(const QString& archivePath, const TTrialRestoreTarget& target, const TTrialRestoreOptions& options)
{
    // What the archive holds, before anything is made.
    struct TBackup {
        QString entry;
        QString database;
        qint64 size = 0;
    };
    std::vector<TBackup> backups;
    qint64 total = 0;
    qint64 largest = 0;
    try {
        // Only the listing is read here. Entries ending in .gbk in any folder of the archive are
        // taken by their bare file name, and their sizes feed the room check.
        for (const TZipEntryInfo& entry : ZipEntryInfos(archivePath)) {
            const QString bare = QFileInfo(entry.name).fileName();
            if (!bare.endsWith(QLatin1String(".gbk"), Qt::CaseInsensitive))
                continue;
            backups.push_back({bare, DatabaseNameFromBackupFile(bare), entry.size});
            total += entry.size;
            largest = std::max(largest, entry.size);
        }
    } catch (const std::exception& error) {
        throw Exception(QStringLiteral("A mentés kicsomagolása nem sikerült: ") + ErrorMessageOf(error));
    }
    QStringList missing;
    // Every database that has counts, even an empty entry, needs a backup in the archive. The
    // match ignores case, and all missing backups are reported together before anything is made.
    for (auto it = options.counts.cbegin(); it != options.counts.cend(); ++it) {
        if (std::none_of(backups.cbegin(), backups.cend(), [&](const TBackup& b) { return b.database.compare(it.key(), Qt::CaseInsensitive) == 0; }))
            missing << QStringLiteral("A(z) %1 mentése hiányzik az archívumból.").arg(it.key());
    }
    if (!missing.isEmpty())
        throw Exception(missing.join(QLatin1Char('\r')));

    const QString parent = IncludeTrailingPathDelimiter(target.scratchParent);
    QTemporaryDir scratch(parent + QStringLiteral("QXProba-XXXXXX"));
    if (!scratch.isValid())
        throw ETrialNotRun(QStringLiteral("A próba-visszaállítás ideiglenes mappája nem hozható létre (%1): %2").arg(target.scratchParent, scratch.errorString()));
    // The unpacked backup files, and beside them one scratch database at a time, about
    // as large as its backup file.
    const QStorageInfo storage(scratch.path());
    // Room for all unpacked backups plus the largest scratch database, since each scratch database
    // is removed before the next is made: backups of 300 and 500 MB need 1300 MB.
    const qint64 needed = total + largest;
    // When the free space cannot be told, the trial is not stopped.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed)
        throw ETrialNotRun(QStringLiteral("Nincs elég hely a próba-visszaállításhoz a(z) %1 mappában: legalább %2 kellene, %3 szabad.")
                               .arg(target.scratchParent, Megabytes(needed), Megabytes(storage.bytesAvailable())));
    // The database server may run as a user of its own: it must read the unpacked files
    // and write the scratch databases here, but need not list the folder.
    QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::WriteGroup |
                                              QFileDevice::ExeGroup | QFileDevice::WriteOther | QFileDevice::ExeOther);

    QStringList unpacked;
    try {
        // A write failure points at the folder, not the archive, so it becomes ETrialNotRun. It is
        // caught ahead of the general case.
        unpacked = ZipExtract(archivePath, scratch.path(), QStringLiteral("*.gbk"), {}, options.password);
    } catch (const EZipWriteError& error) {
        throw ETrialNotRun(QStringLiteral("A mentés nem bontható ki a próba-visszaállítás ideiglenes mappájába: ") + error.Message());
    } catch (const std::exception& error) {
        throw Exception(QStringLiteral("A mentés kicsomagolása nem sikerült: ") + ErrorMessageOf(error));
    }

    QStringList differences;
    int restoredCount = 0;
    for (const QString& backup : std::as_const(unpacked)) {
        const QString database = DatabaseNameFromBackupFile(QFileInfo(backup).fileName());
        // A file that yields no database name is skipped and is not counted as restored.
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
        // Replace and CreateNewDB let the restore write its scratch file even when one of that
        // name is already there.
        restore.Replace = true;
        restore.CreateNewDB = true;
        try {
            // A failure to attach is the server's, not the backup's.
            restore.Attach();
        } catch (const std::exception& error) {
            throw ETrialNotRun(QStringLiteral("Az adatbázis-kiszolgáló nem érhető el a próba-visszaállításhoz: ") + ErrorMessageOf(error));
        }
        TTableCounts restored;
        try {
            restore.RunToEnd([&](const QString& line) {
                if (options.onLine)
                    options.onLine(line);
            });
            restore.Detach();
            // The backup file is removed as soon as its restore ends, which frees its room before
            // the next database is restored.
            QFile::remove(backup);
            restored = CountRows(ConnectionTo(target, scratchDatabase), target.connectionParams);
        } catch (const EIBError& error) {
            restore.Detach();
            // A create or write error points at this machine's folder; any other server error
            // fails the archive.
            if (IsScratchFailure(error))
                throw ETrialNotRun(QStringLiteral("A próba-visszaállítás adatbázisa nem írható a(z) %1 mappában: %2").arg(target.scratchParent, error.Message()));
            throw Exception(QStringLiteral("A(z) %1 mentése nem állítható vissza: %2").arg(database, error.Message()));
        } catch (const std::exception& error) {
            restore.Detach();
            throw Exception(QStringLiteral("A(z) %1 mentése nem állítható vissza: %2").arg(database, ErrorMessageOf(error)));
        }
        // Removed right after counting; after a failure, the temporary folder takes it along.
        QFile::remove(scratchDatabase);
        for (auto it = options.counts.cbegin(); it != options.counts.cend(); ++it) {
            // A backup whose output named no table at all said nothing to compare with.
            if (it.key().compare(database, Qt::CaseInsensitive) == 0 && !it.value().isEmpty())
                differences << Differences(database, it.value(), restored);
        }
        ++restoredCount;
    }
    // An archive with no backup that could be restored fails rather than passing empty.
    if (restoredCount == 0)
        throw Exception(QStringLiteral("A mentésben nincs adatbázis-mentés."));
    // The differences of all databases are reported together, one per line.
    if (!differences.isEmpty())
        throw Exception(differences.join(QLatin1Char('\r')));
}
