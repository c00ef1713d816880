// The operations of the core library on their own, with no window: the maintenance
// while a client of the product keeps writing, and backups of several machines in one
// minute, among them the command line's backup on the server machine right after a
// client machine's. The runs report through a recording view.

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupLog.h"
#include "support/FbTestEnv.h"
#include "support/RecordingView.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "wizard/core/BackupRun.h"
#include "wizard/core/MaintenanceRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;

namespace {

const QString kSuccess = QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!");

// A second program folder on the same network folder and databases: another machine.
QString OtherMachine(QTemporaryDir& root, const QString& databasePath, const QString& network)
{
    const QString program = root.filePath(QStringLiteral("other")) + QLatin1Char('/');
    QDir().mkpath(program);
    WriteFile(program + QStringLiteral("Tarlom.ini"), QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(databasePath, network).toUtf8());
    return program;
}

QByteArray Digest(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

}  // namespace

class TestOperations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void maintenanceWhileClientsWrite();
    void sameMinuteBackups_data();
    void sameMinuteBackups();

private:
    QTemporaryDir m_dir;
    QString m_templates;
};

void TestOperations::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
    QVERIFY_THROWS_NO_EXCEPTION(EnsureAppAccount());
}

void TestOperations::cleanupTestCase() { SetClockForTesting({}); }

void TestOperations::maintenanceWhileClientsWrite()
{
    // A client of the product keeps writing through the server while the maintenance
    // runs on a client machine: the shutdown before the backup ends its connection, and
    // every row it committed until then is there afterwards.
    Installation site;
    site.Configure(TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2), TcpServer() + QLatin1Char(':')));
    const QString main = TcpPath(site.data + QStringLiteral("tarlom.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(Execute(main, {QStringLiteral("GRANT ALL ON partner TO qxuser")}));

    std::atomic<bool> stop{false};
    std::atomic<int> lastCommitted{0};
    QString writerError;
    std::thread writer([&] {
        try {
            TIBDatabase client;
            client.DatabaseName = main;
            client.Params = AppParams();
            client.Open();
            for (int id = 1000; !stop; ++id) {
                TIBQuery insert(client);
                insert.SQL = QStringLiteral("INSERT INTO partner VALUES (%1, 'Ügyfél')").arg(id);
                insert.ExecSQL();
                client.DefaultTransaction().Commit();
                lastCommitted = id;
            }
        } catch (const Exception& error) {
            writerError = error.Message();
        }
    });
    QTRY_VERIFY(lastCommitted > 1020);
    TMaintenanceRequest request;
    request.settings = Discover(site.program);
    QVERIFY(!request.settings.serverMachine);
    TRecordingView view;
    const TMaintenanceOutcome outcome = RunMaintenance(request, view);
    stop = true;
    writer.join();

    QCOMPARE(view.boxes, QStringList(kSuccess));
    QCOMPARE(outcome.record.result, TOperationResult::Success);
    QCOMPARE(view.stages, QList<TOperationStage>({TOperationStage::BackupRunning, TOperationStage::BackupDone,
                                                  TOperationStage::RestoreRunning, TOperationStage::RestoreDone}));
    QVERIFY2(!writerError.isEmpty(), "the client was never stopped");
    const int last = lastCommitted;
    QCOMPARE(QueryInteger(main, QStringLiteral("SELECT count(*) FROM partner WHERE id BETWEEN 1000 AND %1").arg(last)), qint64(last - 999));
    QCOMPARE(ShutdownMode(main), 0);
    QCOMPARE(ShutdownMode(TcpPath(site.data + QStringLiteral("scan.gdb"))), 0);
}

void TestOperations::sameMinuteBackups_data()
{
    // The first run is always a client machine's backup (the files stay on the server,
    // named in the shared log); the second comes in the same minute from another client
    // machine, from the window of the server machine, or from the server machine's
    // command line.
    QTest::addColumn<bool>("secondOnServer");
    QTest::addColumn<int>("secondKind");
    QTest::newRow("another client machine") << false << int(TBackupKind::Manual);
    QTest::newRow("the server machine's window") << true << int(TBackupKind::Manual);
    QTest::newRow("the server machine's --backup") << true << int(TBackupKind::Headless);
}

void TestOperations::sameMinuteBackups()
{
    QFETCH(bool, secondOnServer);
    QFETCH(int, secondKind);
    Installation site;
    const QString tcpMain = TcpPath(site.data + QStringLiteral("tarlom.gdb"));
    site.Configure(tcpMain);
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2), TcpServer() + QLatin1Char(':')));

    TBackupRequest first;
    first.settings = Discover(site.program);
    QVERIFY(!first.settings.serverMachine);
    TRecordingView firstView;
    const TBackupOutcome made = RunBackup(first, firstView);
    QVERIFY2(made.facts.completed, qPrintable(firstView.boxes.join(QLatin1Char('\n'))));
    QCOMPARE(made.backupName, QStringLiteral("QX2405171430v5_10_12"));
    QCOMPARE(made.madeFiles.size(), 2);
    QList<QByteArray> digests;
    for (const QString& file : made.madeFiles)
        digests << Digest(file);

    // The other machine, in the same minute.
    const QString other = OtherMachine(site.root, secondOnServer ? site.data + QStringLiteral("tarlom.gdb") : tcpMain, site.network);
    TBackupRequest second;
    second.settings = Discover(other);
    QCOMPARE(second.settings.serverMachine, secondOnServer);
    QCOMPARE(second.settings.backupName, made.backupName);
    second.kind = static_cast<TBackupKind>(secondKind);
    const QString archives = site.root.filePath(QStringLiteral("archives")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(archives));
    second.folder = archives;
    second.archivePath = archives + second.settings.backupName + QStringLiteral(".zip");
    TRecordingView secondView;
    const TBackupOutcome next = RunBackup(second, secondView);
    QVERIFY2(next.facts.completed, qPrintable(secondView.boxes.join(QLatin1Char('\n'))));
    QCOMPARE(secondView.boxes, QStringList());
    // It took the next minute's name: nothing of the first run's is written over.
    QCOMPARE(next.backupName, QStringLiteral("QX2405171431v5_10_12"));
    if (secondOnServer) {
        QCOMPARE(next.archivePath, archives + QStringLiteral("QX2405171431v5_10_12.zip"));
        QCOMPARE(ZipListEntries(next.archivePath, QStringLiteral("*.gbk")).size(), 2);
    }

    // The first run's files: still there, unchanged, in the log, and they restore.
    const QStringList log = LoadBackupLog(site.BackupLog());
    for (int i = 0; i < made.madeFiles.size(); ++i) {
        const QString& file = made.madeFiles[i];
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(Digest(file), digests[i]);
        QVERIFY(log.contains(file));
    }
    const QString look = site.root.filePath(QStringLiteral("look.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(RestoreInto(made.madeFiles.first(), look));
    QVERIFY(PartnerCount(TcpPath(look)) > 0);
}

QTEST_GUILESS_MAIN(TestOperations)
#include "TestOperations.moc"
