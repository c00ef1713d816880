// A database server that stops answering in the middle of a service: the service is
// given up after its stall limit with EIBStalled, the connection it held is cut, and the
// server serves again once it goes on. The server is a scratch one of this test
// (tools/fbserver.sh), frozen with SIGSTOP, so that no other test sees it stop.

#include "platform/firebird/GuardedCalls.h"
#include "platform/firebird/IBServices.h"
#include "support/BackupSafety.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace FbTestEnv;

namespace {

constexpr int kStallSeconds = 2;

// Freezes a process; lets it go on when it goes, whatever the test did meanwhile.
class TFrozen {
public:
    explicit TFrozen(pid_t pid) : m_pid(pid) {}
    ~TFrozen() { Thaw(); }
    TFrozen(const TFrozen&) = delete;
    TFrozen& operator=(const TFrozen&) = delete;
    void Freeze()
    {
        ::kill(m_pid, SIGSTOP);
        m_frozen = true;
    }
    void Thaw()
    {
        if (m_frozen)
            ::kill(m_pid, SIGCONT);
        m_frozen = false;
    }

private:
    pid_t m_pid;
    bool m_frozen = false;
};

}  // namespace

class TestServiceStall : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchServer> m_server;
    pid_t m_pid = 0;
    QString m_database;  // on the scratch server's disk
    QString m_backup;

    template <class Service>
    void Address(Service& service) const
    {
        service.Protocol = TProtocol::TCP;
        service.ServerName = m_server->TcpServer();
        service.Params = AdminParams();
    }

    void Backup(const QString& file, const std::function<void(const QString&)>& onLine, int stallSeconds)
    {
        TIBBackupService backup;
        Address(backup);
        backup.StallSeconds = stallSeconds;
        backup.DatabaseName = m_database;
        backup.BackupFile = {file};
        backup.RunAttached(onLine);
    }

private slots:
    void initTestCase()
    {
        QX_REQUIRE_FB_SERVER();
        QVERIFY(m_dir.isValid());
        const QString state = m_dir.filePath(QStringLiteral("state"));
        QVERIFY_THROWS_NO_EXCEPTION(m_server = std::make_unique<ScratchServer>(state));
        m_pid = static_cast<pid_t>(TestKit::ReadAll(state + QStringLiteral("/pid")).trimmed().toInt());
        QVERIFY(m_pid > 0);
        m_database = m_dir.filePath(QStringLiteral("data/tarlom.gdb"));
        QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_dir.filePath(QStringLiteral("data")), m_server->TcpServer() + QLatin1Char(':'),
                                                           {QStringLiteral("tarlom.gdb")}));
        m_backup = m_dir.filePath(QStringLiteral("data/tarlom.gbk"));
        QVERIFY_THROWS_NO_EXCEPTION(Backup(m_backup, {}, 0));
    }

    void cleanup() { SetDefaultServiceStallSeconds(kDefaultStallSeconds); }

    void stalledService_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("ownLimit");   // false: the process-wide default
        QTest::newRow("backup") << QStringLiteral("backup") << true;
        QTest::newRow("backup, default limit") << QStringLiteral("backup") << false;
        QTest::newRow("restore") << QStringLiteral("restore") << true;
        QTest::newRow("shutdown") << QStringLiteral("shutdown") << true;
    }

    void stalledService()
    {
        QFETCH(QString, operation);
        QFETCH(bool, ownLimit);
        if (!ownLimit)
            SetDefaultServiceStallSeconds(kStallSeconds);
        const int limit = ownLimit ? kStallSeconds : TIBCustomService::kStallDefault;
        TFrozen server(m_pid);
        // The server stops once the service has shown it is at work.
        const auto freezeAtFirstLine = [&server](const QString&) { server.Freeze(); };

        QElapsedTimer clock;
        clock.start();
        std::optional<EIBStalled> stalled;
        try {
            if (operation == QStringLiteral("backup")) {
                Backup(m_dir.filePath(QStringLiteral("data/stalled.gbk")), freezeAtFirstLine, limit);
            } else if (operation == QStringLiteral("restore")) {
                TIBRestoreService restore;
                Address(restore);
                restore.StallSeconds = limit;
                restore.BackupFile = {m_backup};
                restore.DatabaseName = {m_dir.filePath(QStringLiteral("data/stalled.gdb"))};
                restore.RunAttached(freezeAtFirstLine);
            } else {
                TIBConfigService config;
                Address(config);
                config.StallSeconds = limit;
                config.DatabaseName = m_database;
                config.Attach();
                server.Freeze();
                config.ShutdownDatabase(0);
            }
            QFAIL("the service ended");
        } catch (const EIBStalled& error) {
            stalled = error;
        }
        // Not a speed measurement: without the guard the call never returns.
        QVERIFY(clock.elapsed() < 60000);
        QCOMPARE(stalled->StallSeconds(), kStallSeconds);
        QVERIFY2(stalled->Message().contains(QStringLiteral("2 másodperce nem küldött semmit")), qPrintable(stalled->Message()));
        QVERIFY2(stalled->Message().contains(m_server->TcpServer()), qPrintable(stalled->Message()));
        QVERIFY(stalled->HasCode(isc_net_read_err));

        // The connection was cut, so the thread left waiting on it has ended while the
        // server is still frozen.
        QTRY_COMPARE_WITH_TIMEOUT(ib::AbandonedCallsRunning(), 0, 10000);

        // Once it goes on, the server serves as before.
        server.Thaw();
        if (operation == QStringLiteral("shutdown")) {
            // The request may have reached it before the freeze.
            TIBConfigService config;
            Address(config);
            config.DatabaseName = m_database;
            QVERIFY_THROWS_NO_EXCEPTION(config.BringDatabaseOnline());
        }
        QVERIFY_THROWS_NO_EXCEPTION(Backup(m_dir.filePath(QStringLiteral("data/after.gbk")), {}, kStallSeconds));
    }

    void stallSetting_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("minutes");
        QTest::newRow("absent") << QByteArray("[BackupSafety]\r\nTrialRestore=True\r\n") << 30;
        QTest::newRow("set") << QByteArray("[BackupSafety]\r\nStallMinutes=7\r\n") << 7;
        QTest::newRow("off") << QByteArray("[BackupSafety]\r\nStallMinutes=0\r\n") << 0;
        QTest::newRow("negative") << QByteArray("[BackupSafety]\r\nStallMinutes=-5\r\n") << 0;
        QTest::newRow("beyond a week") << QByteArray("[BackupSafety]\r\nStallMinutes=99999999\r\n") << 7 * 24 * 60;
    }

    void stallSetting()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, minutes);
        const QString path = m_dir.filePath(QStringLiteral("QXMentes-%1.ini").arg(QTest::currentDataTag()));
        QVERIFY(TestKit::WriteFile(path, ini));
        const TBackupSafety safety = ReadBackupSafety(path);
        QCOMPARE(safety.stallMinutes, minutes);
        ApplyServiceStallLimit(safety);
        QCOMPARE(DefaultServiceStallSeconds(), minutes * 60);
    }
};

QTEST_GUILESS_MAIN(TestServiceStall)
#include "TestServiceStall.moc"
