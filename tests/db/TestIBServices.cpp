// The services layer (backup, restore, configuration, security) against the private
// server, over TCP and with the local protocol, which reaches the same server here
// (its root's RemoteServicePort is the server's port).

#include "platform/firebird/BackupHeader.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/FbTestEnv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;

// Checks the service-manager classes (backup, restore, configuration and security) against the
// test server, over TCP and with the local protocol. Registering TProtocol as a metatype is what
// lets it be a QTest data column. initTestCase fills m_source with kRows rows and backs it up to
// m_backup; it also builds a database of 16384-byte pages and backs it up to m_wide. The restore
// and header slots all read those two backup files. Address gives each service its protocol,
// server name and administrator login, and Fresh hands out target names that never repeat.
// RunToEnd drives a service to its end with a callback per output line, while ReadAllLines walks
// the output itself through Eof and GetNextLine.
Q_DECLARE_METATYPE(TProtocol)

namespace {

// Each row is named this text, a space and its id. Compared as strings, the largest of ids 0 to
// 2999 is " 999", so max(name) in backupAndRestore is this text followed by " 999".
const QString kHungarian = QStringLiteral("Őszi számla – árvíztűrő tükörfúrógép");
constexpr int kRows = 3000;

// Shows where the service manager answered.
class TProbeService : public TIBCustomService {
public:
    using TIBCustomService::ConnectionPath;
};

// Fits any service type with Protocol, ServerName and Params members, and always logs in as
// administrator.
template <class Service>
void Address(Service& service, TProtocol protocol, const QString& serverName)
{
    service.Protocol = protocol;
    service.ServerName = serverName;
    service.Params = AdminParams();
}

// Reads the verbose output one line per call, as the operations do.
QStringList ReadAllLines(TIBVerboseService& service)
{
    QStringList lines;
    while (!service.Eof()) {
        const QString line = service.GetNextLine();
        // Empty lines are skipped; after Eof, GetNextLine returns an empty string
        // (backupAndRestore checks this).
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Rows of the slots that call this must supply protocol and then serverName, before any columns
// the slot adds afterwards.
void AddAddressColumns()
{
    QTest::addColumn<TProtocol>("protocol");
    QTest::addColumn<QString>("serverName");
}

}  // namespace

class TestIBServices : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_source;  // a database of kRows rows
    QString m_backup;  // its backup file
    // Restores of m_wide need pages of 16384 bytes, which lets backupPageSizeKept and
    // forcedSmallPagesShowEveryErrorLine test page-size choice.
    QString m_wide;    // backup of a database of 16384-byte pages whose index keys need them

    QString File(const QString& name) const { return m_dir.filePath(name); }

    // A fresh database name for each use, so that data rows do not meet.
    QString Fresh(const QString& stem)
    {
        // The counter is shared by every call in the process and never reset, so the first
        // Fresh("existing") gives existing-1.gdb and no later call repeats a number.
        static int counter = 0;
        return File(QStringLiteral("%1-%2.gdb").arg(stem).arg(++counter));
    }

    qint64 Count(const QString& path, const QString& table) const
    {
        // Always reads through TcpPath, whatever protocol the restore under test used.
        return QueryInteger(TcpPath(path), QStringLiteral("SELECT count(*) FROM %1").arg(table));
    }

    // Backs a database up through the server.
    static void Backup(const QString& database, const QString& backupFile)
    {
        // Always over TCP with the administrator login; the empty callback drops the output lines.
        TIBBackupService backup;
        Address(backup, TProtocol::TCP, TcpServer());
        backup.DatabaseName = database;
        backup.BackupFile = QStringList{backupFile};
        backup.RunToEnd({});
    }

private slots:
    void initTestCase()
    {
        QX_REQUIRE_FB_SERVER();
        QVERIFY_THROWS_NO_EXCEPTION(EnsureAppAccount());
        QVERIFY(m_dir.isValid());
        m_source = File(QStringLiteral("source.gdb"));
        m_backup = File(QStringLiteral("source.gbk"));
        // The EXECUTE BLOCK inserts ids 0 to kRows - 1, each named kHungarian, a space and the id.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(
            TcpPath(m_source), {QStringLiteral("CREATE TABLE items (id INTEGER NOT NULL, name VARCHAR(80))")},
            {QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                            "INSERT INTO items VALUES (:i, '%2 ' || :i); i = i + 1; END END")
                 .arg(kRows)
                 .arg(kHungarian)}));
        QVERIFY_THROWS_NO_EXCEPTION(Backup(m_source, m_backup));
        // Fails early if the server wrote no backup, since later slots restore from this file.
        QVERIFY(QFileInfo(m_backup).size() > 0);

        const QString wide = File(QStringLiteral("wide.gdb"));
        m_wide = File(QStringLiteral("wide.gbk"));
        // The last argument gives 16384-byte pages, which the wide index keys need.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(wide), WideKeySchema(), WideKeyRows(), 16384));
        QVERIFY_THROWS_NO_EXCEPTION(Backup(wide, m_wide));
    }

    void addresses_data()
    {
        QTest::addColumn<TProtocol>("protocol");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("prefix");
        // prefix is what the service must put before a database path. An empty prefix means a bare
        // path, which is handled by the embedded engine.
        QTest::newRow("TCP") << TProtocol::TCP << TcpServer() << TcpServer() + QLatin1Char(':');
        QTest::newRow("local: the server on this machine")
            << TProtocol::Local << QStringLiteral("Localhost") << QStringLiteral("localhost:");
        QTest::newRow("local with the server's port")
            << TProtocol::Local << QStringLiteral("Localhost/%1").arg(Port())
            << QStringLiteral("localhost/%1:").arg(Port());
        // Nothing listens on ClosedPort, so the local attach falls back to the embedded engine,
        // and the expected prefix is empty.
        QTest::newRow("local, nothing on the port: the embedded engine")
            << TProtocol::Local << QStringLiteral("localhost/%1").arg(ClosedPort()) << QString();
    }

    void addresses()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        QFETCH(QString, prefix);
        TProbeService service;
        Address(service, protocol, serverName);
        QVERIFY_THROWS_NO_EXCEPTION(service.Attach());
        QVERIFY(service.Active());
        // ConnectionPath must show where the attach actually landed, prefix included.
        QCOMPARE(service.ConnectionPath(QStringLiteral("/db/x.gdb")), prefix + QStringLiteral("/db/x.gdb"));
        service.Detach();
        QVERIFY(!service.Active());
    }

    void refusedAttach_data()
    {
        QTest::addColumn<TProtocol>("protocol");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("silent");
        QTest::newRow("TCP, wrong password") << TProtocol::TCP << TcpServer() << QStringLiteral("rossz") << false;
        // A server that refuses the login is an answer: no embedded fallback.
        QTest::newRow("local, wrong password")
            << TProtocol::Local << QStringLiteral("localhost") << QStringLiteral("rossz") << false;
        QTest::newRow("TCP, closed port")
            << TProtocol::TCP << QStringLiteral("127.0.0.1/%1").arg(ClosedPort()) << kAdminPassword << false;
        // The empty server name is filled in below with the silent server's port.
        QTest::newRow("TCP, server that never answers") << TProtocol::TCP << QString() << kAdminPassword << true;
    }

    void refusedAttach()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        QFETCH(QString, password);
        QFETCH(bool, silent);
        std::unique_ptr<SilentServer> server;
        if (silent) {
            server = std::make_unique<SilentServer>();
            serverName = QStringLiteral("127.0.0.1/%1").arg(server->Port());
        }
        TIBSecurityService service;
        service.Protocol = protocol;
        service.ServerName = serverName;
        service.Params = LoginParams(kAdminUser, password);
        // Bounds the silent row to about a second instead of a long network wait.
        service.ConnectTimeoutSeconds = 1;
        try {
            service.Attach();
            QFAIL("the service manager attached");
        } catch (const EIBError& error) {
            QVERIFY(!error.Message().isEmpty());
            // Only wrong-password rows have a fixed GDS code; the network rows need only some
            // error text.
            if (password != kAdminPassword)
                QCOMPARE(error.GDSCode(), ISC_STATUS(isc_login));
        }
        QVERIFY(!service.Active());
    }

    void backupAndRestore_data()
    {
        AddAddressColumns();
        QTest::addColumn<int>("pageSize");
        QTest::newRow("TCP") << TProtocol::TCP << TcpServer() << 8192;
        // The local row asks for a different page size from its backup, so the restore's page size
        // is shown to follow the request.
        QTest::newRow("local protocol") << TProtocol::Local << QStringLiteral("Localhost") << 16384;
    }

    void backupAndRestore()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        QFETCH(int, pageSize);
        // A client keeps the database open meanwhile: the request must reach the server
        // that holds it.
        TIBDatabase client;
        // The client holds m_source through the server for the whole slot.
        client.DatabaseName = TcpPath(m_source);
        client.Params = AppParams();
        client.Open();

        // The data tag gives each row its own backup file.
        const QString backupFile = File(QStringLiteral("backup-%1.gbk").arg(QTest::currentDataTag()));
        TIBBackupService backup;
        Address(backup, protocol, serverName);
        backup.DatabaseName = m_source;
        backup.BackupFile = QStringList{backupFile};
        // ServiceStart only starts the backup, so output is still waiting and Eof is false until
        // the lines are read.
        QVERIFY_THROWS_NO_EXCEPTION(backup.ServiceStart());
        QVERIFY(!backup.Eof());
        QStringList lines;
        QVERIFY_THROWS_NO_EXCEPTION(lines = ReadAllLines(backup));
        QVERIFY(backup.Eof());
        QCOMPARE(backup.GetNextLine(), QString());
        QVERIFY2(lines.size() > 10, qPrintable(lines.join('\n')));
        // Every line must start with "gbak:" and hold no embedded line break, so lines are split
        // as the server sent them.
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("gbak:")) && !line.contains('\n'), qPrintable(line));
        QVERIFY(lines.join('\n').contains(m_source));
        QVERIFY(QFileInfo(backupFile).size() > 0);

        // Restore over an existing database with other content, and into a new file.
        const QString existing = Fresh(QStringLiteral("existing"));
        CreateDatabase(TcpPath(existing), {QStringLiteral("CREATE TABLE regi (id INTEGER)")});
        const QString created = Fresh(QStringLiteral("created"));
        // The existing target starts with a table regi; after the restore only ITEMS may remain,
        // so the restore replaces the old content.
        for (const QString& target : {existing, created}) {
            TIBRestoreService restore;
            Address(restore, protocol, serverName);
            restore.DatabaseName = QStringList{target};
            restore.BackupFile = QStringList{backupFile};
            restore.PageSize = pageSize;
            QStringList restoreLines;
            QVERIFY_THROWS_NO_EXCEPTION(
                restore.RunToEnd([&](const QString& line) { restoreLines << line; }));
            QVERIFY(restore.Eof());
            QVERIFY(restoreLines.size() > 10);

            TIBDatabase db;
            db.DatabaseName = TcpPath(target);
            db.Params = AdminParams();
            db.Open();
            QCOMPARE(db.GetTableNames(), QStringList{"ITEMS"});
            TIBQuery query(db);
            // MON$DATABASE has one row, so the cross join keeps count(*) at kRows, and min() just
            // carries the page size and shutdown mode through the aggregate.
            query.SQL = QStringLiteral(
                "SELECT count(*) AS n, max(name) AS last_name, min(d.MON$PAGE_SIZE) AS page_size, "
                "min(d.MON$SHUTDOWN_MODE) AS shutdown_mode FROM items CROSS JOIN MON$DATABASE d");
            query.Open();
            QCOMPARE(query.FieldAsInteger(QStringLiteral("n")), kRows);
            QCOMPARE(query.FieldAsString(QStringLiteral("last_name")), kHungarian + QStringLiteral(" 999"));
            QCOMPARE(query.FieldAsInteger(QStringLiteral("page_size")), pageSize);
            // This is the same value shutdownAndOnline reads after BringDatabaseOnline.
            QCOMPARE(query.FieldAsInteger(QStringLiteral("shutdown_mode")), 0);
        }
    }

    // The header of backup files the server wrote: their page size and the source
    // database's path, also for a name longer than the 255 bytes its length byte can
    // count; and every shorter piece of a header reads as the page size or as nothing,
    // never as another.
    void backupHeaderPageSize_data()
    {
        QTest::addColumn<int>("nameLength");  // of the database's path; 0: an ordinary one
        QTest::addColumn<int>("pageSize");
        QTest::newRow("4096") << 0 << 4096;
        QTest::newRow("8192") << 0 << 8192;
        QTest::newRow("16384") << 0 << 16384;
        QTest::newRow("16384, name of 300 bytes") << 300 << 16384;
        QTest::newRow("8192, name of 512 bytes (length byte 0)") << 512 << 8192;
    }

    void backupHeaderPageSize()
    {
        QFETCH(int, nameLength);
        QFETCH(int, pageSize);
        const QString name = QStringLiteral("/h%1.gdb").arg(pageSize);
        QString dir = m_dir.path();
        // Adds directory parts of at most 200 letters ('a', 'b', …) until the path plus name
        // reaches nameLength. Example: with a 20-character temporary path and a 300-character
        // target, the parts come to 200 and 67 letters, giving 221 + 1 + 67 + 11 = 300.
        for (char part = 'a'; nameLength > 0 && dir.size() + name.size() < nameLength; ++part)
            dir += QLatin1Char('/') + QString(std::min<qsizetype>(200, nameLength - dir.size() - name.size() - 1), QLatin1Char(part));
        QVERIFY(QDir().mkpath(dir));
        const QString database = dir + name;
        if (nameLength > 0)
            QCOMPARE(database.size(), nameLength);
        const QString backupFile = dir + QStringLiteral("/h%1.gbk").arg(pageSize);
        // Uses only the first statement of the wide schema, and inserts no rows.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(database), WideKeySchema().mid(0, 1), {}, pageSize));
        QVERIFY_THROWS_NO_EXCEPTION(Backup(database, backupFile));

        QCOMPARE(BackupFilePageSize(backupFile), std::optional<int>(pageSize));
        // The header must give back the full source path even when it is longer than 255 bytes.
        QCOMPARE(BackupFileSourceDatabase(backupFile), std::optional<QString>(database));
        QFile file(backupFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(4096);
        // Every prefix of the first 4096 bytes is parsed; it must read as the right page size or
        // as nothing.
        for (qsizetype length = 0; length < head.size(); ++length) {
            const std::optional<int> read = BackupPageSize(head.left(length));
            QVERIFY2(!read || *read == pageSize, qPrintable(QStringLiteral("%1 bytes: %2").arg(length).arg(*read)));
        }
        // A database file and a missing file both read as no backup.
        QCOMPARE(BackupFilePageSize(m_source), std::nullopt);  // a database is no backup
        QCOMPARE(BackupFileSourceDatabase(m_source), std::nullopt);
        QCOMPARE(BackupFilePageSize(File(QStringLiteral("nincs.gbk"))), std::nullopt);
    }

    void backupPageSizeKept_data()
    {
        AddAddressColumns();
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("twoRuns");
        // Over TCP the server's output tells that it reduces the pages; the restore
        // then runs again with the backup's own. With the local protocol the backup
        // file's header tells it before the first run.
        QTest::newRow("TCP, 16384-byte backup") << TProtocol::TCP << TcpServer() << true << 8192 << 16384 << true;
        QTest::newRow("local, 16384-byte backup")
            << TProtocol::Local << QStringLiteral("Localhost") << true << 8192 << 16384 << false;
        // A caller can raise the least size above the backup's own.
        QTest::newRow("TCP, 8192-byte backup, at least 16384")
            << TProtocol::TCP << TcpServer() << false << 16384 << 16384 << false;
        QTest::newRow("local, 8192-byte backup, at least 16384")
            << TProtocol::Local << QStringLiteral("Localhost") << false << 16384 << 16384 << false;
    }

    // Restores over an existing database and checks the page size it asked for, how many runs it
    // took, and that the data arrived intact.
    void backupPageSizeKept()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        QFETCH(bool, wide);
        QFETCH(int, least);
        QFETCH(int, expected);
        QFETCH(bool, twoRuns);
        // Over an existing database, as a restore of the product does.
        const QString target = Fresh(QStringLiteral("pages"));
        CreateDatabase(TcpPath(target), {QStringLiteral("CREATE TABLE regi (id INTEGER)")});
        TIBRestoreService restore;
        Address(restore, protocol, serverName);
        restore.DatabaseName = QStringList{target};
        restore.BackupFile = QStringList{wide ? m_wide : m_backup};
        restore.PageSize = least;
        QStringList lines;
        try {
            restore.RunToEnd([&](const QString& line) { lines << line; });
        } catch (const EIBError& error) {
            QFAIL(qPrintable(error.Message()));
        }
        // RequestedPageSize reports the size the restore finally asked for, not the caller's least
        // size.
        QCOMPARE(restore.RequestedPageSize(), expected);
        // Each run of the restore logs one "opened file" line, so the count shows whether it ran
        // again.
        QCOMPARE(lines.filter(QStringLiteral("opened file")).size(), twoRuns ? 2 : 1);
        QCOMPARE(PageSizeOf(TcpPath(target)), expected);
        QCOMPARE(QueryInteger(TcpPath(target), QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")), 0);
        if (wide) {
            // The WIDE_S index must be active and must find the one matching row.
            QVERIFY(IndexActive(TcpPath(target), QStringLiteral("WIDE_S")));
            QCOMPARE(QueryInteger(TcpPath(target), QStringLiteral("SELECT count(*) FROM wide WHERE s = 'tükörfúrógép'")), 1);
        } else {
            QCOMPARE(Count(target, QStringLiteral("items")), kRows);
        }
    }

    // A restore forced into pages too small for an index key fails, and says why:
    // every "ERROR:" line of the server's output, in order, once each.
    void forcedSmallPagesShowEveryErrorLine_data()
    {
        AddAddressColumns();
        QTest::newRow("TCP") << TProtocol::TCP << TcpServer();
        QTest::newRow("local protocol") << TProtocol::Local << QStringLiteral("Localhost");
    }

    void forcedSmallPagesShowEveryErrorLine()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        TIBRestoreService restore;
        Address(restore, protocol, serverName);
        restore.DatabaseName = QStringList{Fresh(QStringLiteral("forced"))};
        restore.BackupFile = QStringList{m_wide};
        restore.PageSize = 8192;
        // ExactPageSize forbids raising 8192, so the wide keys cannot fit and the restore must
        // fail.
        restore.ExactPageSize = true;
        QStringList errorLines;
        try {
            restore.RunToEnd([&](const QString& line) {
                if (line.contains(QStringLiteral("ERROR:")))
                    errorLines << line.trimmed();
            });
            QFAIL("the restore reported success");
        } catch (const EIBError& error) {
            const QStringList shown = error.Message().split(QLatin1Char('\n'));
            QVERIFY2(shown.size() >= 2, qPrintable(error.Message()));
            // The error message starts with the collected "ERROR:" lines, trimmed, in the order
            // the server sent them.
            QCOMPARE(shown.mid(0, errorLines.size()), errorLines);
            QVERIFY2(shown.first().contains(QStringLiteral("unsuccessful metadata update")), qPrintable(error.Message()));
            QCOMPARE(shown.filter(QStringLiteral("key size exceeds implementation restriction for index \"WIDE_S\"")).size(), 1);
            // removeDuplicates returns how many lines it dropped, so 0 means no line of the
            // message repeats.
            QStringList once = shown;
            QCOMPARE(once.removeDuplicates(), 0);
        }
        // The forced size stays as requested even after the failure.
        QCOMPARE(restore.RequestedPageSize(), 8192);
    }

    // What a failed service says: its "ERROR:" lines in order, then what only the
    // error status says; nothing twice.
    void errorText_data()
    {
        QTest::addColumn<QStringList>("errorLines");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected");
        const QString update = QStringLiteral("gbak: ERROR:unsuccessful metadata update");
        const QString key = QStringLiteral("gbak: ERROR:    key size exceeds implementation restriction for index \"WIDE_S\"");
        // The trailing space on the first line is trimmed, and an empty status adds nothing.
        QTest::newRow("lines only") << QStringList{update + QStringLiteral(" "), key} << QString()
                                    << update + QLatin1Char('\n') + key;
        QTest::newRow("status only") << QStringList() << QStringLiteral("cannot open backup file /x.gbk\nExiting before completion due to errors")
                                     << QStringLiteral("cannot open backup file /x.gbk\nExiting before completion due to errors");
        // The status repeats the two lines without the "gbak: ERROR:" prefix, the second with a
        // leading "-". They are recognised and dropped, and only the "Exiting" line is added after
        // the error lines.
        QTest::newRow("status repeats the lines")
            << QStringList{update, key}
            << QStringLiteral("unsuccessful metadata update\n-key size exceeds implementation restriction for index \"WIDE_S\"\n"
                              "Exiting before completion due to errors")
            << update + QLatin1Char('\n') + key + QStringLiteral("\nExiting before completion due to errors");
        // The same line given twice appears once, in the place it first had.
        QTest::newRow("a line twice") << QStringList{update, key, update} << QString() << update + QLatin1Char('\n') + key;
    }

    void errorText()
    {
        QFETCH(QStringList, errorLines);
        QFETCH(QString, status);
        QFETCH(QString, expected);
        QCOMPARE(ServiceErrorText(errorLines, status), expected);
    }

    void restoreFailures_data()
    {
        AddAddressColumns();
        QTest::addColumn<bool>("truncated");
        // A truncated backup file harms the server that reads it (see ScratchServer):
        // those run on a server of their own, whose port the rows name by "SCRATCH".
        QTest::newRow("TCP, truncated backup file") << TProtocol::TCP << QStringLiteral("127.0.0.1/SCRATCH") << true;
        QTest::newRow("local, truncated backup file")
            << TProtocol::Local << QStringLiteral("localhost/SCRATCH") << true;
        QTest::newRow("TCP, missing backup file") << TProtocol::TCP << TcpServer() << false;
        QTest::newRow("local, missing backup file") << TProtocol::Local << QStringLiteral("localhost") << false;
    }

    // A restore that cannot finish is a failure, never a success: a truncated backup
    // file ends the service without an error status, leaving a partial database.
    void restoreFailures()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        QFETCH(bool, truncated);
        std::unique_ptr<ScratchServer> scratch;
        // A "SCRATCH" row starts its own ScratchServer in a directory named after the data tag,
        // and the placeholder is replaced by that server's port.
        if (serverName.contains(QStringLiteral("SCRATCH"))) {
            QVERIFY_THROWS_NO_EXCEPTION(scratch = std::make_unique<ScratchServer>(
                                            File(QStringLiteral("scratch-%1").arg(QTest::currentDataTag()))));
            serverName.replace(QStringLiteral("SCRATCH"), QString::number(scratch->Port()));
        }
        // In the missing-file rows this file is never written, so the restore cannot open it.
        const QString backupFile = File(QStringLiteral("damaged-%1.gbk").arg(QTest::currentDataTag()));
        if (truncated) {
            QFile source(m_backup);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile damaged(backupFile);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            // Keeps only the first half of m_backup, so the restore runs out of data partway
            // through.
            damaged.write(source.read(source.size() / 2));
        }
        TIBRestoreService restore;
        Address(restore, protocol, serverName);
        const QString target = Fresh(QStringLiteral("damaged"));
        restore.DatabaseName = QStringList{target};
        restore.BackupFile = QStringList{backupFile};
        QStringList lines;
        try {
            restore.RunToEnd([&](const QString& line) { lines << line; });
            QFAIL(qPrintable(QStringLiteral("the restore reported success:\n") + lines.join('\n')));
        } catch (const EIBError& error) {
            QVERIFY(!error.Message().isEmpty());
            // Only the missing-file message is required to name the backup file.
            if (!truncated)
                QVERIFY2(error.Message().contains(backupFile), qPrintable(error.Message()));
        }
        // Even after the failure the service reports Eof, with no output left to read.
        QVERIFY(restore.Eof());
    }

    void backupOfMissingDatabase()
    {
        const QString missing = File(QStringLiteral("nincs.gdb"));
        TIBBackupService backup;
        Address(backup, TProtocol::TCP, TcpServer());
        backup.DatabaseName = missing;
        backup.BackupFile = QStringList{File(QStringLiteral("nincs.gbk"))};
        try {
            backup.RunToEnd({});
            QFAIL("the backup reported success");
        } catch (const EIBError& error) {
            // The message must name the missing database path.
            QVERIFY2(error.Message().contains(missing), qPrintable(error.Message()));
        }
    }

    void shutdownAndOnline_data()
    {
        AddAddressColumns();
        QTest::newRow("TCP") << TProtocol::TCP << TcpServer();
        QTest::newRow("local protocol") << TProtocol::Local << QStringLiteral("Localhost");
    }

    void shutdownAndOnline()
    {
        QFETCH(TProtocol, protocol);
        QFETCH(QString, serverName);
        const QString path = Fresh(QStringLiteral("shutdown"));
        CreateDatabase(TcpPath(path), {QStringLiteral("CREATE TABLE t (id INTEGER)")});
        // Each call opens a fresh connection that ends with the lambda; used to check whether the
        // database accepts attachments.
        auto attach = [&](const QStringList& params) {
            TIBDatabase db;
            db.DatabaseName = TcpPath(path);
            db.Params = params;
            db.Open();
        };
        // A client attached before the shutdown is thrown out.
        TIBDatabase client;
        client.DatabaseName = TcpPath(path);
        client.Params = AppParams();
        client.Open();

        TIBConfigService config;
        Address(config, protocol, serverName);
        config.DatabaseName = path;
        QVERIFY_THROWS_NO_EXCEPTION(config.ShutdownDatabase(0));
        TIBQuery query(client);
        query.SQL = QStringLiteral("SELECT count(*) AS n FROM t");
        // The client attached before the shutdown can no longer run a query.
        QVERIFY_THROWS_EXCEPTION(EIBError, query.Open());
        // Both the administrator and the application account are refused with the shutdown code.
        for (const QStringList& params : {AdminParams(), AppParams()}) {
            try {
                attach(params);
                QFAIL("attached to a database that is shut down");
            } catch (const EIBError& error) {
                QCOMPARE(error.GDSCode(), ISC_STATUS(isc_shutdown));
            }
        }

        QVERIFY_THROWS_NO_EXCEPTION(config.BringDatabaseOnline());
        QVERIFY_THROWS_NO_EXCEPTION(attach(AdminParams()));
        QVERIFY_THROWS_NO_EXCEPTION(attach(AppParams()));
        // After BringDatabaseOnline both logins attach again and the shutdown mode reads 0.
        QCOMPARE(QueryInteger(TcpPath(path), QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")), 0);
    }

    void shutdownOfMissingDatabase()
    {
        TIBConfigService config;
        Address(config, TProtocol::TCP, TcpServer());
        config.DatabaseName = File(QStringLiteral("nincs.gdb"));
        try {
            config.ShutdownDatabase(0);
            QFAIL("a missing database was shut down");
        } catch (const EIBError& error) {
            // The message has to name the database that could not be shut down.
            QVERIFY2(error.Message().contains(config.DatabaseName), qPrintable(error.Message()));
        }
    }

    void users()
    {
        TIBSecurityService security;
        Address(security, TProtocol::TCP, TcpServer());
        QStringList users;
        QVERIFY_THROWS_NO_EXCEPTION(users = security.DisplayUsers());
        QVERIFY2(users.contains(QStringLiteral("SYSDBA")), qPrintable(users.join(',')));
        QVERIFY(users.contains(kAppUser, Qt::CaseInsensitive));

        // A random suffix keeps the new user's name from clashing with users left on the same
        // server by earlier runs.
        const QString name = QStringLiteral("qxt%1").arg(QRandomGenerator::global()->bounded(1000000));
        QVERIFY_THROWS_NO_EXCEPTION(security.AddUser(name, QStringLiteral("titok12")));
        users = security.DisplayUsers();
        // Firebird keeps unquoted names in upper case; they are compared in lower case.
        QVERIFY2(users.contains(name.toUpper()), qPrintable(users.join(',')));
        // Adding a name that already exists throws EIBError, even with a different password.
        QVERIFY_THROWS_EXCEPTION(EIBError, security.AddUser(name, QStringLiteral("masik")));

        TIBDatabase db;
        db.DatabaseName = TcpPath(m_source);
        db.Params = LoginParams(name, QStringLiteral("titok12"));
        // The new account must be able to log into m_source straight away.
        QVERIFY_THROWS_NO_EXCEPTION(db.Open());
    }
};

// Only the service layer and its console output are tested, so no GUI application is created.
QTEST_GUILESS_MAIN(TestIBServices)
#include "TestIBServices.moc"
