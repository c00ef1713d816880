// The trial restore against the real server: an archive of real backups restores into
// scratch databases that hold what the backup wrote, even while a client wrote on;
// counts that differ, a damaged backup file (on a throwaway server: such a restore can
// disturb the server that runs it), a damaged archive entry and an archive without
// backups are found out; a check that cannot run here says so and is no failure; the
// scratch files go in every case.

#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "wizard/core/TrialRestore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace FbTestEnv;

namespace {

QStringList LoginOnly()
{
    return {QStringLiteral("user_name=sysdba"), QStringLiteral("password=plinthora")};
}

// The target of a server reached over TCP as "server" ("127.0.0.1/PORT").
TTrialRestoreTarget TargetOn(const QString& server, const QString& dataDir, const QString& scratchParent)
{
    TTrialRestoreTarget target;
    target.protocol = TProtocol::TCP;
    target.serviceServer = server;
    target.serviceLogin = LoginOnly();
    target.databaseDir = server + QLatin1Char(':') + dataDir;
    target.connectionParams = AdminParams();
    target.scratchParent = scratchParent;
    return target;
}

}  // namespace

class TestTrialRestore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void matchingArchive();
    void writerDuringBackup();
    void countsDiffer();
    void damagedArchiveEntry();
    void noBackupInArchive();
    void damagedBackupFile();
    void checkCannotRun_data();
    void checkCannotRun();

private:
    // An archive of backups of the databases in m_data, made by the server at `server`;
    // counts gets what the backups wrote. onLine sees the backup's output as it comes.
    QString MakeArchive(const QString& server, const QString& name, TDatabaseCounts& counts,
                        const std::function<void(const QString& database, const QString& line)>& onLine = {});

    QTemporaryDir m_dir;
    QString m_data;
    QString m_scratch;
    QString m_archive;
    TDatabaseCounts m_counts;
};

void TestTrialRestore::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    m_data = m_dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_data, TcpServer() + QLatin1Char(':')));
    m_archive = MakeArchive(TcpServer(), QStringLiteral("QX2405171430v5_10_12.zip"), m_counts);
}

void TestTrialRestore::init()
{
    m_scratch = m_dir.filePath(QStringLiteral("tmp-") + QTest::currentTestFunction());
    QVERIFY(QDir().mkpath(m_scratch));
}

void TestTrialRestore::cleanup()
{
    // Whatever the outcome, nothing of the trial stays.
    QCOMPARE(QDir(m_scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QString TestTrialRestore::MakeArchive(const QString& server, const QString& name, TDatabaseCounts& counts,
                                      const std::function<void(const QString& database, const QString& line)>& onLine)
{
    QStringList files;
    for (const QString& database : kProductDatabases.mid(0, 2)) {
        const QString file = m_data + RestoreKit::BackupFileName(database, name.left(20));
        TIBBackupService backup;
        backup.Protocol = TProtocol::TCP;
        backup.ServerName = server;
        backup.Params = AdminParams();
        backup.DatabaseName = m_data + database;
        backup.BackupFile = QStringList{file};
        TBackupRecordCounts written;
        backup.RunToEnd([&](const QString& line) {
            written.Add(line);
            if (onLine)
                onLine(database, line);
        });
        counts.insert(database, written.Counts());
        files << file;
    }
    const QString archive = m_dir.filePath(name);
    ZipCreate(archive, files);
    for (const QString& file : files)
        QFile::remove(file);
    return archive;
}

void TestTrialRestore::matchingArchive()
{
    // Every table of both databases, the empty ones too, as the backup wrote them.
    QCOMPARE(m_counts.keys(), QStringList({QStringLiteral("scan.gdb"), QStringLiteral("tarlom.gdb")}));
    QCOMPARE(m_counts.value(QStringLiteral("tarlom.gdb")),
             TTableCounts({{QStringLiteral("ACTUSER"), 0}, {QStringLiteral("IACTUSER"), 0}, {QStringLiteral("PARTNER"), 3},
                           {QStringLiteral("QXIACTUSER"), 0}, {QStringLiteral("SZAMLA"), 3}}));
    QStringList lines;
    TTrialRestoreOptions options;
    options.counts = m_counts;
    options.onLine = [&](const QString& line) { lines << line; };
    QVERIFY_THROWS_NO_EXCEPTION(TrialRestoreArchive(m_archive, TargetOn(TcpServer(), m_data, m_scratch), options));
    // The server's own words came through.
    QVERIFY(lines.size() > 10);
    // An archive of unknown counts: restoring and coming online are checked.
    QVERIFY_THROWS_NO_EXCEPTION(TrialRestoreArchive(m_archive, TargetOn(TcpServer(), m_data, m_scratch)));
}

void TestTrialRestore::writerDuringBackup()
{
    // A table long enough for the backup to report its progress on the way, and a
    // client that writes invoices while the backup runs: what it writes after the
    // backup began is no part of the backup, nor of its counts.
    const QString tarlom = TcpPath(m_data + QStringLiteral("tarlom.gdb"));
    Execute(tarlom, {QStringLiteral("CREATE TABLE tetel (id INTEGER)")});
    Execute(tarlom, {QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 25000) DO BEGIN "
                                    "INSERT INTO tetel VALUES (:i); i = i + 1; END END")});
    int written = 0;
    TDatabaseCounts counts;
    const QString archive = MakeArchive(TcpServer(), QStringLiteral("QX2405171500v5_10_12.zip"), counts,
                                        [&](const QString& database, const QString& line) {
                                            if (database == QStringLiteral("tarlom.gdb") && line.contains(QStringLiteral("writing data for table")))
                                                Execute(tarlom, {QStringLiteral("INSERT INTO szamla (id, vevo) VALUES (%1, 'Közben')").arg(100 + ++written)});
                                        });
    const qint64 live = QueryInteger(tarlom, QStringLiteral("SELECT COUNT(*) FROM szamla"));
    Execute(tarlom, {QStringLiteral("DELETE FROM szamla WHERE id > 100"), QStringLiteral("DROP TABLE tetel")});
    QVERIFY(written > 0);
    QCOMPARE(live, 3 + written);
    QCOMPARE(counts.value(QStringLiteral("tarlom.gdb")).value(QStringLiteral("SZAMLA")), 3);
    QCOMPARE(counts.value(QStringLiteral("tarlom.gdb")).value(QStringLiteral("TETEL")), 25000);

    TTrialRestoreOptions options;
    options.counts = counts;
    QVERIFY_THROWS_NO_EXCEPTION(TrialRestoreArchive(archive, TargetOn(TcpServer(), m_data, m_scratch), options));
}

void TestTrialRestore::countsDiffer()
{
    const auto messageOf = [&](const TDatabaseCounts& counts) {
        TTrialRestoreOptions options;
        options.counts = counts;
        try {
            TrialRestoreArchive(m_archive, TargetOn(TcpServer(), m_data, m_scratch), options);
        } catch (const ETrialNotRun& error) {
            return QStringLiteral("not run: ") + error.Message();
        } catch (const Exception& error) {
            return error.Message();
        }
        return QString();
    };
    // A row more in one table, and a table the restore lacks.
    TDatabaseCounts counts = m_counts;
    counts[QStringLiteral("tarlom.gdb")][QStringLiteral("PARTNER")] = 4;
    counts[QStringLiteral("scan.gdb")].insert(QStringLiteral("UJTABLA"), 0);
    QCOMPARE(messageOf(counts), QStringLiteral("A(z) tarlom.gdb próba-visszaállításában a(z) PARTNER tábla 3 sort tartalmaz, a mentésbe 4 sor került.\r"
                                               "A(z) scan.gdb próba-visszaállításából hiányzik a(z) UJTABLA tábla."));
    // A database the run backed up that the archive lacks.
    counts = m_counts;
    counts.insert(QStringLiteral("qxkeszpenz.gdb"), {});
    QCOMPARE(messageOf(counts), QStringLiteral("A(z) qxkeszpenz.gdb mentése hiányzik az archívumból."));
}

void TestTrialRestore::damagedArchiveEntry()
{
    // A byte changed inside the first backup's packed data.
    QByteArray bytes = TestKit::ReadAll(m_archive);
    const qsizetype at = bytes.indexOf("QX2405171430v5_10_12-tarlom.gbk") + 31 + 2000;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    const QString damaged = m_dir.filePath(QStringLiteral("damaged.zip"));
    QVERIFY(TestKit::WriteFile(damaged, bytes));
    QString message;
    try {
        TrialRestoreArchive(damaged, TargetOn(TcpServer(), m_data, m_scratch));
    } catch (const Exception& error) {
        message = error.Message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("A mentés kicsomagolása nem sikerült: ")), qPrintable(message));
}

void TestTrialRestore::noBackupInArchive()
{
    const QString reg = m_dir.filePath(QStringLiteral("tarlom.reg"));
    QVERIFY(TestKit::WriteFile(reg, "REGEDIT4\r\n"));
    const QString archive = m_dir.filePath(QStringLiteral("QX2405171431v5_10_12.zip"));
    ZipCreate(archive, {reg});
    QVERIFY_THROWS_EXCEPTION(Exception, TrialRestoreArchive(archive, TargetOn(TcpServer(), m_data, m_scratch)));
}

void TestTrialRestore::damagedBackupFile()
{
    // A backup file cut short, packed whole into the archive: only the restore finds it.
    QTemporaryDir state;
    std::unique_ptr<ScratchServer> scratch;
    QVERIFY_THROWS_NO_EXCEPTION(scratch = std::make_unique<ScratchServer>(state.path()));
    const QString prefix = scratch->TcpServer() + QLatin1Char(':');
    const QString folder = m_dir.filePath(QStringLiteral("scratchdata")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    CreateDatabase(prefix + folder + QStringLiteral("tarlom.gdb"), ProductSchema(), ProductRows());
    const QString whole = folder + RestoreKit::BackupFileName(QStringLiteral("tarlom.gdb"));
    {
        TIBBackupService backup;
        backup.Protocol = TProtocol::TCP;
        backup.ServerName = scratch->TcpServer();
        backup.Params = AdminParams();
        backup.DatabaseName = folder + QStringLiteral("tarlom.gdb");
        backup.BackupFile = QStringList{whole};
        QVERIFY_THROWS_NO_EXCEPTION(backup.RunToEnd({}));
    }
    const QString cut = m_dir.filePath(QStringLiteral("cut/") + RestoreKit::BackupFileName(QStringLiteral("tarlom.gdb")));
    QVERIFY(RestoreKit::WriteTruncated(whole, cut));
    const QString archive = m_dir.filePath(QStringLiteral("QX2405171432v5_10_12.zip"));
    ZipCreate(archive, {cut});

    QString message;
    try {
        TTrialRestoreOptions options;
        options.counts.insert(QStringLiteral("tarlom.gdb"), m_counts.value(QStringLiteral("tarlom.gdb")));
        TrialRestoreArchive(archive, TargetOn(scratch->TcpServer(), folder, m_scratch), options);
    } catch (const Exception& error) {
        message = error.Message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("A(z) tarlom.gdb mentése nem állítható vissza: ")), qPrintable(message));
}

void TestTrialRestore::checkCannotRun_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("message");
    QTest::newRow("no scratch folder") << QStringLiteral("folder")
                                       << QStringLiteral("A próba-visszaállítás ideiglenes mappája nem hozható létre");
    QTest::newRow("server not reachable") << QStringLiteral("server")
                                          << QStringLiteral("Az adatbázis-kiszolgáló nem érhető el a próba-visszaállításhoz: ");
    QTest::newRow("no room for the backup files") << QStringLiteral("room")
                                                  << QStringLiteral("A mentés nem bontható ki a próba-visszaállítás ideiglenes mappájába: ");
}

void TestTrialRestore::checkCannotRun()
{
    QFETCH(QString, why);
    QFETCH(QString, message);
    TTrialRestoreTarget target = TargetOn(TcpServer(), m_data, m_scratch);
    if (why == QStringLiteral("folder")) {
        // TMPDIR naming a file: no folder can be made under it.
        const QString file = m_dir.filePath(QStringLiteral("fajl"));
        QVERIFY(TestKit::WriteFile(file, "x"));
        target.scratchParent = file + QStringLiteral("/tmp");
    } else if (why == QStringLiteral("server")) {
        target = TargetOn(QStringLiteral("127.0.0.1/%1").arg(ClosedPort()), m_data, m_scratch);
    }
    QString notRun;
    try {
        std::unique_ptr<RestoreKit::FileSizeLimit> full;
        if (why == QStringLiteral("room"))
            full = std::make_unique<RestoreKit::FileSizeLimit>(4096);
        TTrialRestoreOptions options;
        options.counts = m_counts;
        TrialRestoreArchive(m_archive, target, options);
    } catch (const ETrialNotRun& error) {
        notRun = error.Message();
    } catch (const Exception& error) {
        QFAIL(qPrintable(QStringLiteral("reads as a failed check: ") + error.Message()));
    }
    QVERIFY2(notRun.startsWith(message), qPrintable(notRun));
}

QTEST_GUILESS_MAIN(TestTrialRestore)
#include "TestTrialRestore.moc"
