// The program as a process: a second start while one runs says so and ends, the first
// keeps running; the gates before the window (the database accounts, the upgrade
// offer); the exit code is 0.

#include "platform/VersionInfo.h"
#include "platform/firebird/IBDatabase.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

class TestStartUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secondInstanceEnds();
    void secondInstanceOnEmbeddedEngine();
    void accountFailureStillOpensWindow();
    void upgradeOffer_data();
    void upgradeOffer();
    void terminateWhileStartUpBoxOpen();
    void commandLineBackupNeverWaits();

private:
    QProcessEnvironment Environment() const;
    // A program folder of its own with a copy of the program; returns the program.
    QString Install(const QString& name) const;
    QString BoxesLog() const { return m_dir.filePath(QStringLiteral("boxes.log")); }
    // Starts the program afresh: no boxes recorded yet, no lock left by a killed run.
    bool Start(QProcess& process, const QString& program, const QProcessEnvironment& environment) const;
    // The program's environment on a machine without a server: a Firebird root of its
    // own (its localhost a closed port), so the embedded engine does the work.
    bool WithoutServer(const QString& name, QProcessEnvironment& environment) const;
    // Whether the window came up: its first showing writes the schedule file of a new
    // program folder.
    bool WindowOpens(QProcess& process) const;
    // A newer copy of this program waiting in the network folder's update folder, and
    // an updater beside the program that records its command line in its folder's
    // "updater-ran". Returns the waiting version; empty on failure.
    QString OfferNewerProgram(const QString& program, const QString& network) const;
    QTemporaryDir m_dir;
    QString m_program;
};

void TestStartUp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The program works beside its own folder: give it one of its own.
    const QString programDir = m_dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programDir));
    // A runtime folder is only accepted when it is private to the user.
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    m_program = programDir + QStringLiteral("/QXMentes");
    QVERIFY2(QFile::copy(QStringLiteral(QX_BUILD_DIR "/QXMentes"), m_program), "the program is not built");
}

QString TestStartUp::Install(const QString& name) const
{
    const QString programDir = m_dir.filePath(name);
    if (!QDir().mkpath(programDir))
        return {};
    const QString program = programDir + QStringLiteral("/QXMentes");
    return QFile::copy(m_program, program) ? program : QString();
}

bool TestStartUp::Start(QProcess& process, const QString& program, const QProcessEnvironment& environment) const
{
    QFile::remove(BoxesLog());
    QFile::remove(m_dir.filePath(QStringLiteral("runtime/QXMentes.lock")));
    process.setProcessEnvironment(environment);
    process.start(program, {});
    return process.waitForStarted();
}

bool TestStartUp::WithoutServer(const QString& name, QProcessEnvironment& environment) const
{
    environment = Environment();
    const QString failure = FbTestEnv::MakeEmbeddedRoot(m_dir.filePath(name + QStringLiteral("-firebird")), environment);
    if (!failure.isEmpty())
        qWarning("%s", qPrintable(failure));
    return failure.isEmpty();
}

bool TestStartUp::WindowOpens(QProcess& process) const
{
    const QString schedule = QFileInfo(process.program()).absolutePath() + QStringLiteral("/AutoSave.settings");
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(schedule))
            return true;
        if (process.waitForFinished(100))
            return false;
    }
    return false;
}

QString TestStartUp::OfferNewerProgram(const QString& program, const QString& network) const
{
    QStringList parts = FileVersionText(program).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    parts[0] = QString::number(parts[0].toInt() + 1);
    const QString waiting = parts.join(QLatin1Char('.'));
    if (!QDir().mkpath(network + QStringLiteral("Upgrade")))
        return {};
    QProcess make;
    make.start(QStringLiteral(QX_SOURCE_DIR "/tools/make-pe-fixture.sh"), {network + QStringLiteral("Upgrade/QXMentes"), waiting});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
        qWarning("%s", make.readAllStandardError().constData());
        return {};
    }
    const QString folder = QFileInfo(program).absolutePath() + QLatin1Char('/');
    const QString ran = folder + QStringLiteral("updater-ran");
    const QString updater = folder + QStringLiteral("TarlomV.exe");
    if (!TestKit::WriteFile(updater, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(ran).toUtf8()) ||
        !QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return waiting;
}

QProcessEnvironment TestStartUp::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QX_TEST_MSGBOX_LOG"), m_dir.filePath(QStringLiteral("boxes.log")));
    return environment;
}

void TestStartUp::secondInstanceEnds()
{
    QProcess first;
    const auto stopFirst = qScopeGuard([&] {
        first.kill();
        first.waitForFinished();
    });
    first.setProcessEnvironment(Environment());
    first.start(m_program, {});
    QVERIFY(first.waitForStarted());
    const QString lock = m_dir.filePath(QStringLiteral("runtime/QXMentes.lock"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 30000);

    QProcess second;
    second.setProcessEnvironment(Environment());
    second.start(m_program, {});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QFile boxes(m_dir.filePath(QStringLiteral("boxes.log")));
    QVERIFY(boxes.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(boxes.readAll()), QStringLiteral("info\tMár egyszer el van indítva az Tarlom adatbázis-karbantartó\n"));

    QCOMPARE(first.state(), QProcess::Running);
}

void TestStartUp::secondInstanceOnEmbeddedEngine()
{
    // The databases are files of this machine and no server runs: the first instance
    // has them open in its own engine. A second start says only that it already runs,
    // and ends with code 0; it leaves the accounts and the databases alone.
    QX_REQUIRE_FB_SERVER();
    const QString program = Install(QStringLiteral("embedded"));
    QVERIFY(!program.isEmpty());
    const QString folder = QFileInfo(program).absolutePath() + QLatin1Char('/');
    // Made through the test server, which lets go of them at once.
    for (const QString& name : FbTestEnv::kProductDatabases.mid(0, 2))
        QVERIFY_THROWS_NO_EXCEPTION(FbTestEnv::CreateDatabase(FbTestEnv::TcpPath(folder + name), FbTestEnv::ProductSchema()));
    QProcessEnvironment environment;
    QVERIFY(WithoutServer(QStringLiteral("embedded"), environment));
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("Tarlom.ini"),
                               QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\nnetdir=%1\r\n").arg(folder).toUtf8()));

    QProcess first;
    QProcess second;
    const auto stop = qScopeGuard([&] {
        for (QProcess* process : {&second, &first}) {
            process->kill();
            process->waitForFinished();
        }
    });
    QVERIFY(Start(first, program, environment));
    QVERIFY2(WindowOpens(first), first.readAllStandardError().constData());
    QFile::remove(BoxesLog());

    second.setProcessEnvironment(environment);
    second.start(program, {});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(TestKit::ReadAll(BoxesLog())),
             QStringLiteral("info\tMár egyszer el van indítva az Tarlom adatbázis-karbantartó\n"));
    QCOMPARE(first.state(), QProcess::Running);
}

void TestStartUp::accountFailureStillOpensWindow()
{
    // The main database is a file of this machine but no database: the accounts
    // cannot be looked after. The operator is told, with the support desk's line, and
    // the window opens all the same, so that backups and restores stay possible.
    const QString program = Install(QStringLiteral("accounts"));
    QVERIFY(!program.isEmpty());
    const QString folder = QFileInfo(program).absolutePath() + QLatin1Char('/');
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("tarlom.gdb"), QByteArray(16384, 'x')));
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("Tarlom.ini"),
                               QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\n").arg(folder).toUtf8()));
    // No server on this machine: the embedded engine, with a root of its own.
    QProcessEnvironment environment;
    QVERIFY(WithoutServer(QStringLiteral("accounts"), environment));
    QProcess process;
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });
    QVERIFY(Start(process, program, environment));
    QVERIFY2(WindowOpens(process), process.readAllStandardError().constData());
    const QStringList boxes = QString::fromUtf8(TestKit::ReadAll(BoxesLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!boxes.isEmpty());
    QVERIFY2(boxes.first().startsWith(QStringLiteral("error\tHiba történt az adatbázishoz való csatlakozás közben.\\r"
                                                     "A probléma megoldásával kapcsolatban hívja ügyfélszolgálatunkat\\r"
                                                     "Tel.: ")),
             qPrintable(boxes.first()));
    QVERIFY(boxes.first().contains(QStringLiteral("\\r\\rA hiba oka:\\r")));
}

void TestStartUp::upgradeOffer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("window");
    QTest::newRow("yes: the updater, no window") << QStringLiteral("yes") << false;
    QTest::newRow("no: the start goes on") << QStringLiteral("no") << true;
}

void TestStartUp::upgradeOffer()
{
    QFETCH(QString, answer);
    QFETCH(bool, window);
    const QString program = Install(QStringLiteral("upgrade-") + answer);
    QVERIFY(!program.isEmpty());
    const QString folder = QFileInfo(program).absolutePath() + QLatin1Char('/');
    const QString network = m_dir.filePath(QStringLiteral("network-") + answer) + QLatin1Char('/');
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("Tarlom.ini"),
                               QStringLiteral("[Initial]\r\nNetdir=%1\r\nSearch_For_New_Version=1\r\n").arg(network).toUtf8()));
    const QString current = FileVersionText(program);
    const QString waiting = OfferNewerProgram(program, network);
    QVERIFY(!waiting.isEmpty());
    const QString ran = folder + QStringLiteral("updater-ran");
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("QX_TEST_MSGBOX_ANSWER"), answer);
    QProcess process;
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });
    QVERIFY(Start(process, program, environment));
    QCOMPARE(WindowOpens(process), window);
    QCOMPARE(QString::fromUtf8(TestKit::ReadAll(BoxesLog())),
             QStringLiteral("confirm\tTelepíti az újabb szoftver verziót?\\rJelenlegi verziószám: %1\\r"
                            "Az új verziószám: %2\n")
                 .arg(current, waiting));
    if (window) {
        QVERIFY(!QFileInfo::exists(ran));
        return;
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ran), 30000);
    QCOMPARE(TestKit::ReadAll(ran), QByteArray("QXMENTES\n"));
    // The window never existed: nothing of it was stored.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("QXMentes.ini")));
}

void TestStartUp::terminateWhileStartUpBoxOpen()
{
    // A second start waits in the real "already running" box. A request to end it ends
    // it there, cleanly; the first instance (whose gates used the engine, which
    // installs its own signal handlers) runs on.
    QX_REQUIRE_FB_SERVER();
    const QString program = Install(QStringLiteral("terminate"));
    QVERIFY(!program.isEmpty());
    const QString folder = QFileInfo(program).absolutePath() + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(FbTestEnv::CreateDatabase(FbTestEnv::TcpPath(folder + QStringLiteral("tarlom.gdb")),
                                                          FbTestEnv::ProductSchema()));
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("Tarlom.ini"),
                               QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\n").arg(folder).toUtf8()));
    QProcessEnvironment environment;
    QVERIFY(WithoutServer(QStringLiteral("terminate"), environment));

    QProcess first;
    QProcess second;
    const auto stop = qScopeGuard([&] {
        for (QProcess* process : {&second, &first}) {
            process->kill();
            process->waitForFinished();
        }
    });
    QVERIFY(Start(first, program, environment));
    QVERIFY(WindowOpens(first));
    // The second instance on a real X display: on the offscreen platform the engine's
    // own handler happens to end the process, on X11 it left the box waiting forever.
    QProcess xserver;
    const auto stopServer = qScopeGuard([&] {
        xserver.kill();
        xserver.waitForFinished();
    });
    xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1024x768x24")});
    QVERIFY2(xserver.waitForStarted(), "Xvfb is missing (package xvfb)");
    QString display;
    QDeadlineTimer deadline(20000);
    while (!display.endsWith(QLatin1Char('\n')) && !deadline.hasExpired() && xserver.waitForReadyRead(1000))
        display += QString::fromLatin1(xserver.readAllStandardOutput());
    QVERIFY2(!display.trimmed().isEmpty(), "Xvfb did not tell its display");
    environment.remove(QStringLiteral("QX_TEST_MSGBOX_LOG"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display.trimmed());
    second.setProcessEnvironment(environment);
    second.start(program, {});
    QVERIFY(second.waitForStarted());
    // The box stays open: the process waits.
    QVERIFY(!second.waitForFinished(3000));
    second.terminate();
    QVERIFY2(second.waitForFinished(20000), "the program did not end on TERM while its start-up box was open");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
}

void TestStartUp::commandLineBackupNeverWaits()
{
    // A backup started by the product's scheduler ("... CreateBackup") with nobody at
    // the screen. Before the window, a real box asks about the newer program waiting in
    // the update folder; it goes to standard error as well, closes by itself (the wait
    // is shortened here from its 30 seconds) as a No, and the backup is made. The main
    // database holds a table with a quoted mixed-case name: it and every table after it
    // get their rights.
    QX_REQUIRE_FB_SERVER();
    const QString program = Install(QStringLiteral("unattended"));
    QVERIFY(!program.isEmpty());
    const QString folder = QFileInfo(program).absolutePath() + QLatin1Char('/');
    const QString network = m_dir.filePath(QStringLiteral("unattended-network")) + QLatin1Char('/');
    const QString main = folder + QStringLiteral("tarlom.gdb");
    {
        TIBDatabase database;
        database.DatabaseName = FbTestEnv::TcpPath(main);
        database.Params = FbTestEnv::AdminParams();
        database.SQLDialect = 3;
        QVERIFY_THROWS_NO_EXCEPTION(database.CreateDatabase());
        for (const QString& ddl : FbTestEnv::ProductSchema() + QStringList(QStringLiteral("CREATE TABLE \"Invoice\" (id INTEGER)"))) {
            TIBQuery query(database);
            query.SQL = ddl;
            QVERIFY_THROWS_NO_EXCEPTION(query.ExecSQL());
        }
        QVERIFY_THROWS_NO_EXCEPTION(database.Close());
    }
    QVERIFY(TestKit::WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n"));
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("Tarlom.ini"),
                               QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nNetdir=%2\r\nSearch_For_New_Version=1\r\n")
                                   .arg(main, network)
                                   .toUtf8()));
    QVERIFY(!OfferNewerProgram(program, network).isEmpty());

    QProcessEnvironment environment;
    QVERIFY(WithoutServer(QStringLiteral("unattended"), environment));
    // Real boxes, which nobody answers.
    environment.remove(QStringLiteral("QX_TEST_MSGBOX_LOG"));
    environment.insert(QStringLiteral("QX_TEST_UNATTENDED_MESSAGE_MS"), QStringLiteral("500"));
    QProcess process;
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });
    QFile::remove(m_dir.filePath(QStringLiteral("runtime/QXMentes.lock")));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("42"), QStringLiteral("5.10.12.3"), QStringLiteral("CreateBackup")});
    QVERIFY(process.waitForStarted());
    QStringList archives;
    QDeadlineTimer deadline(120000);
    while (archives.isEmpty() && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForFinished(200);
        archives = QDir(folder + QStringLiteral("mentések")).entryList({QStringLiteral("QX*v5_10_12.zip")}, QDir::Files);
    }
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(archives.size() == 1, qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("Telepíti az újabb szoftver verziót?\nJelenlegi verziószám: ")), qPrintable(errors));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("updater-ran")));
    process.kill();
    process.waitForFinished();

    const QString privileges = QStringLiteral("SELECT count(*) FROM rdb$user_privileges WHERE rdb$user = 'QXPUBLIC' "
                                              "AND rdb$relation_name = '%1' AND rdb$privilege = 'S'");
    for (const QString& table : {QStringLiteral("ACTUSER"), QStringLiteral("IACTUSER"), QStringLiteral("Invoice"), QStringLiteral("PARTNER"),
                                 QStringLiteral("QXIACTUSER"), QStringLiteral("SZAMLA")})
        QVERIFY2(FbTestEnv::QueryInteger(FbTestEnv::TcpPath(main), privileges.arg(table)) == 1, qPrintable(table));
}

QTEST_GUILESS_MAIN(TestStartUp)
#include "TestStartUp.moc"
