// The local protocol with no server on this machine: the services fall back to the
// embedded engine. The process gets a Firebird root of its own whose RemoteServicePort
// is a closed port, so "localhost:service_mgr" finds nobody, as on a machine without a
// server. Databases are bare paths, opened by the embedded engine too.

#include "platform/firebird/IBClient.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/DatabaseAccounts.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace FbTestEnv;

namespace {

// Accented text stored in every row of items and compared after each restore, so a change of
// character set anywhere in the embedded backup and restore shows up as a mismatch.
const QString kHungarian = QStringLiteral("Kőszegi Ügyvédi Iroda – ÁFA-bevallás");
// Row count that the EXECUTE BLOCK loop in initTestCase inserts; each restored database must
// report exactly this many rows.
constexpr int kRows = 3000;

// Adds no behaviour; the using-declaration only makes the protected ConnectionPath callable from
// fallsBackToEmbedded.
class TProbeService : public TIBCustomService {
public:
    using TIBCustomService::ConnectionPath;
};

// Works on any service type that has Protocol, ServerName and Params members. Callers that need
// another server name assign it afterwards, as fallsBackToEmbedded does.
template <class Service>
void Local(Service& service)
{
    service.Protocol = TProtocol::Local;
    service.ServerName = QStringLiteral("Localhost");
    service.Params = AdminParams();
}

// Keeps the embedded gbak's prompt out of the test log while it lives.
class TQuietStdout {
public:
    // The pending stdout buffer is flushed first, so text printed before the object existed still
    // reaches the log. File descriptor 1 is then duplicated and pointed at /dev/null.
    TQuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // The flush here sends anything buffered while muted to /dev/null, not to the restored
    // terminal. The saved descriptor is then put back on 1 and its duplicate closed.
    ~TQuietStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    // Copying is deleted because two objects would restore and close the same saved descriptor.
    TQuietStdout(const TQuietStdout&) = delete;
    TQuietStdout& operator=(const TQuietStdout&) = delete;

private:
    // Duplicate of the original standard output descriptor; set only by the constructor.
    int m_saved = -1;
};

}  // namespace

// QtTest calls initTestCase before every other slot. The source database and its backup made there
// are shared by every later test. cleanupTestCase must run last because it shuts the client
// library down.
class TestEmbeddedServices : public QObject {
    Q_OBJECT

private:
    // Holds the embedded root, every database and every backup of the run. It lives as long as the
    // test object, so the files last through all slots.
    QTemporaryDir m_dir;
    // Database with kRows rows, created once in initTestCase and only read afterwards.
    QString m_source;
    // Complete backup of m_source; restoreFailures reads it to make its truncated copy.
    QString m_backup;

    QString File(const QString& name) const { return m_dir.filePath(name); }

    // The table name is spliced into the SQL text, so only fixed names are passed.
    // shutdownAndOnline expects the refused attach to come out of this call as an EIBError.
    static qint64 Count(const QString& path, const QString& table)
    {
        return QueryInteger(path, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    }

private slots:
    void initTestCase()
    {
        // All of this before the first call into the client library, which reads its
        // root once.
        QVERIFY(m_dir.isValid());
        // An empty string means the root was set up; anything else is the reason, shown by
        // QVERIFY2.
        const QString failure = UseEmbeddedRoot(m_dir.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The embedded gbak asks for the next volume of a truncated backup file on the
        // process's own terminal: it must find no input there.
        QVERIFY(std::freopen("/dev/null", "r", stdin) != nullptr);

        // Both paths are bare file names inside m_dir, so the embedded engine opens them with no
        // server prefix.
        m_source = File(QStringLiteral("source.gdb"));
        m_backup = File(QStringLiteral("source.gbk"));
        // The loop runs inside the engine, so all kRows inserts take one statement. The accented
        // text goes into the SQL as a literal, which works because it holds no apostrophe.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(
            m_source, {QStringLiteral("CREATE TABLE items (id INTEGER NOT NULL, name VARCHAR(80))")},
            {QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                            "INSERT INTO items VALUES (:i, '%2'); i = i + 1; END END")
                 .arg(kRows)
                 .arg(kHungarian)}));
        // This backup also proves, once in the run, that a local service with no server listening
        // completes through the embedded engine.
        TIBBackupService backup;
        Local(backup);
        backup.DatabaseName = m_source;
        backup.BackupFile = QStringList{m_backup};
        // An empty callback discards the service's output lines; only the thrown exception matters
        // here.
        QVERIFY_THROWS_NO_EXCEPTION(backup.RunToEnd({}));
        QVERIFY(QFileInfo(m_backup).size() > 0);
    }

    // Must stay the last slot: the temporary directory is removed with the test object, after the
    // engine has stopped using it.
    void cleanupTestCase()
    {
        // The engine works in the temporary root and lock folders until it is shut
        // down: before they go.
        ShutdownIBClient();
    }

    // Both spellings must end at the embedded engine: the plain name, and the name with an
    // explicit port on which nothing listens.
    void fallsBackToEmbedded_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::newRow("Localhost") << QStringLiteral("Localhost");
        QTest::newRow("localhost with a closed port") << QStringLiteral("localhost/%1").arg(ClosedPort());
    }

    // Attach must succeed with no server. The probe must then give back the bare database path
    // unchanged, with nothing put in front of it.
    void fallsBackToEmbedded()
    {
        QFETCH(QString, serverName);
        TProbeService service;
        Local(service);
        service.ServerName = serverName;
        QVERIFY_THROWS_NO_EXCEPTION(service.Attach());
        QCOMPARE(service.ConnectionPath(m_source), m_source);
    }

    // Reads the verbose output step by step: ServiceStart, then GetNextLine until Eof, keeping
    // only non-empty lines.
    void backupAndRestore()
    {
        const QString backupFile = File(QStringLiteral("again.gbk"));
        TIBBackupService backup;
        Local(backup);
        backup.DatabaseName = m_source;
        backup.BackupFile = QStringList{backupFile};
        QStringList lines;
        QVERIFY_THROWS_NO_EXCEPTION(backup.ServiceStart());
        while (!backup.Eof()) {
            const QString line = backup.GetNextLine();
            if (!line.isEmpty())
                lines << line;
        }
        // More than ten lines shows the verbose output arrived. Each line must be free of embedded
        // newlines, so the service splits its output line by line.
        QVERIFY2(lines.size() > 10, qPrintable(lines.join('\n')));
        for (const QString& line : lines)
            QVERIFY2(!line.contains('\n'), qPrintable(line));
        QVERIFY(QFileInfo(backupFile).size() > 0);

        // The target already exists with a table of its own. The later check that ITEMS is the
        // only table shows the restore replaced it rather than merging.
        const QString existing = File(QStringLiteral("existing.gdb"));
        CreateDatabase(existing, {QStringLiteral("CREATE TABLE regi (id INTEGER)")});
        const QString created = File(QStringLiteral("created.gdb"));
        // The same restore runs into a database that exists and into one that does not, with
        // identical checks afterwards.
        for (const QString& target : {existing, created}) {
            TIBRestoreService restore;
            Local(restore);
            restore.DatabaseName = QStringList{target};
            restore.BackupFile = QStringList{backupFile};
            // A page size other than the default. The MON$PAGE_SIZE check below proves the option
            // reached the engine.
            restore.PageSize = 8192;
            int restoreLines = 0;
            // The callback only counts lines; more than ten shows the restore reported its
            // progress.
            QVERIFY_THROWS_NO_EXCEPTION(restore.RunToEnd([&](const QString&) { ++restoreLines; }));
            QVERIFY(restoreLines > 10);

            TIBDatabase db;
            db.DatabaseName = target;
            db.Params = AdminParams();
            db.Open();
            QCOMPARE(db.GetTableNames(), QStringList{"ITEMS"});
            TIBQuery query(db);
            // MON$DATABASE has one row, so the cross join keeps count(*) equal to kRows. min(name)
            // returns the single text shared by all rows.
            query.SQL = QStringLiteral("SELECT count(*) AS n, min(name) AS name, min(d.MON$PAGE_SIZE) AS page_size "
                                       "FROM items CROSS JOIN MON$DATABASE d");
            query.Open();
            QCOMPARE(query.FieldAsInteger(QStringLiteral("n")), kRows);
            QCOMPARE(query.FieldAsString(QStringLiteral("name")), kHungarian);
            QCOMPARE(query.FieldAsInteger(QStringLiteral("page_size")), 8192);
        }
    }

    // Two ways the input can be bad: half of a real backup, or a file that never existed.
    void restoreFailures_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("truncated backup file") << true;
        QTest::newRow("missing backup file") << false;
    }

    void restoreFailures()
    {
        QFETCH(bool, truncated);
        // Each row gets its own backup and target name, so the rows do not see each other's files.
        const QString backupFile = File(QStringLiteral("damaged-%1.gbk").arg(truncated));
        // Only the first half is copied: for a backup of 1000 bytes the damaged file holds 500.
        // The missing-file row skips this and never creates the file.
        if (truncated) {
            QFile source(m_backup);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile damaged(backupFile);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(source.read(source.size() / 2));
        }
        TIBRestoreService restore;
        Local(restore);
        const QString target = File(QStringLiteral("damaged-%1.gdb").arg(truncated));
        restore.DatabaseName = QStringList{target};
        restore.BackupFile = QStringList{backupFile};
        QString message;
        // The silencer lives only inside the try block. Standard output is therefore restored both
        // when RunToEnd returns and when it throws, before the catch body runs.
        try {
            TQuietStdout quiet;
            restore.RunToEnd({});
        } catch (const EIBError& error) {
            message = error.Message();
        }
        // An empty message means no EIBError came out of RunToEnd.
        QVERIFY2(!message.isEmpty(), "the restore reported success");
        // The service ends without an error for a truncated file; the partial
        // database it leaves behind gives the failure away.
        QVERIFY2(message.contains(truncated ? target : backupFile), qPrintable(message));
    }

    // The database is shut down through the config service. An attach is then refused with
    // isc_shutdown, and after BringDatabaseOnline the empty table counts 0.
    void shutdownAndOnline()
    {
        const QString path = File(QStringLiteral("shutdown.gdb"));
        CreateDatabase(path, {QStringLiteral("CREATE TABLE t (id INTEGER)")});
        TIBConfigService config;
        Local(config);
        config.DatabaseName = path;
        QVERIFY_THROWS_NO_EXCEPTION(config.ShutdownDatabase(0));
        try {
            Count(path, QStringLiteral("t"));
            // Reached only if Count returned, that is, if the attach to the shut-down database
            // worked.
            QFAIL("attached to a database that is shut down");
        } catch (const EIBError& error) {
            // The cast gives both sides of QCOMPARE the same type.
            QCOMPARE(error.GDSCode(), ISC_STATUS(isc_shutdown));
        }
        QVERIFY_THROWS_NO_EXCEPTION(config.BringDatabaseOnline());
        QCOMPARE(Count(path, QStringLiteral("t")), 0);
    }

    // EnsureDatabaseAccounts reads the program folder's Tarlom.ini to find the database. The
    // accounts are then checked through the security service and the rights through the system
    // table.
    void accountsWithoutServer()
    {
        // A machine without a server (the demo installation): the accounts go into
        // the embedded engine's security database, the rights into the database.
        const QString path = File(QStringLiteral("accounts.gdb"));
        CreateDatabase(path, {QStringLiteral("CREATE TABLE partner (id INTEGER)"), QStringLiteral("CREATE TABLE szamla (id INTEGER)")});
        // The trailing slash lets the file name be appended directly.
        const QString programDir = File(QStringLiteral("program/"));
        QVERIFY(TestKit::WriteFile(programDir + QStringLiteral("Tarlom.ini"),
                                   QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(path).toUtf8()));
        // Records every message box shown while it lives; an empty list shows the accounts were
        // made without asking or warning.
        TestKit::MsgRecorder boxes;
        QVERIFY(EnsureDatabaseAccounts(programDir));
        QCOMPARE(boxes.shown, QStringList());

        TIBSecurityService security;
        Local(security);
        // Sorted before comparing, so the test does not depend on the order in which DisplayUsers
        // lists them.
        QStringList users = security.DisplayUsers();
        users.sort();
        QCOMPARE(users, QStringList({QStringLiteral("QXPARTNER"), QStringLiteral("QXPUBLIC"), QStringLiteral("QXUSER"),
                                     QStringLiteral("SYSDBA")}));
        QCOMPARE(QueryInteger(path, QStringLiteral("SELECT count(*) FROM rdb$user_privileges WHERE "
                                                   "rdb$user IN ('QXPUBLIC', 'QXPARTNER')")),
                 5);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestEmbeddedServices)
#include "TestEmbeddedServices.moc"
