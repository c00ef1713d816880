// The trial restore against the real server: an archive of real backups restores into
// scratch databases that match their sources; a source that changed since, a damaged
// backup file (on a throwaway server: such a restore can disturb the server that runs
// it), a damaged archive entry and an archive without backups are found out; the
// scratch files go in every case.

#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "wizard/core/TrialRestore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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
    void sourceChangedSince();
    void damagedArchiveEntry();
    void noBackupInArchive();
    void damagedBackupFile();

private:
    // An archive of backups of the databases in m_data, made by the server at `server`.
    QString MakeArchive(const QString& server, const QString& name);

    QTemporaryDir m_dir;
    QString m_data;
    QString m_scratch;
    QString m_archive;
};

void TestTrialRestore::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    m_data = m_dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_data, TcpServer() + QLatin1Char(':')));
    m_archive = MakeArchive(TcpServer(), QStringLiteral("QX2405171430v5_10_12.zip"));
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

QString TestTrialRestore::MakeArchive(const QString& server, const QString& name)
{
    QStringList files;
    for (const QString& database : kProductDatabases.mid(0, 2)) {
        const QString file = m_data + RestoreKit::BackupFileName(database);
        TIBBackupService backup;
        backup.Protocol = TProtocol::TCP;
        backup.ServerName = server;
        backup.Params = AdminParams();
        backup.DatabaseName = m_data + database;
        backup.BackupFile = QStringList{file};
        backup.RunToEnd({});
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
    QStringList lines;
    QVERIFY_THROWS_NO_EXCEPTION(TrialRestoreArchive(m_archive, TargetOn(TcpServer(), m_data, m_scratch),
                                                    [&](const QString& line) { lines << line; }));
    // The server's own words came through.
    QVERIFY(lines.size() > 10);
}

void TestTrialRestore::sourceChangedSince()
{
    // A row more in one table and a table more in the other database than the archive holds.
    Execute(TcpPath(m_data + QStringLiteral("tarlom.gdb")), {QStringLiteral("INSERT INTO partner VALUES (9, 'Később')")});
    Execute(TcpPath(m_data + QStringLiteral("scan.gdb")), {QStringLiteral("CREATE TABLE ujtabla (id INTEGER)")});
    QString message;
    try {
        TrialRestoreArchive(m_archive, TargetOn(TcpServer(), m_data, m_scratch));
    } catch (const Exception& error) {
        message = error.Message();
    }
    Execute(TcpPath(m_data + QStringLiteral("tarlom.gdb")), {QStringLiteral("DELETE FROM partner WHERE id = 9")});
    Execute(TcpPath(m_data + QStringLiteral("scan.gdb")), {QStringLiteral("DROP TABLE ujtabla")});
    QCOMPARE(message, QStringLiteral("A(z) tarlom.gdb próba-visszaállításában a(z) PARTNER tábla 3 sort tartalmaz, az adatbázisban 4 sor van.\r"
                                     "A(z) scan.gdb próba-visszaállításából hiányzik a(z) UJTABLA tábla."));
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
        TrialRestoreArchive(archive, TargetOn(scratch->TcpServer(), folder, m_scratch));
    } catch (const Exception& error) {
        message = error.Message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("A(z) tarlom.gdb mentése nem állítható vissza: ")), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestTrialRestore)
#include "TestTrialRestore.moc"
