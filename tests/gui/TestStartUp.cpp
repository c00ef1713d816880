// The program as a process: a second start while one runs says so and ends, the first
// keeps running; the gates before the window (the database accounts, the upgrade
// offer); the exit code is 0.

#include "platform/VersionInfo.h"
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
    // A newer copy of this program waits in the update folder.
    const QString current = FileVersionText(program);
    QStringList parts = current.split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    parts[0] = QString::number(parts[0].toInt() + 1);
    const QString waiting = parts.join(QLatin1Char('.'));
    QVERIFY(QDir().mkpath(network + QStringLiteral("Upgrade")));
    QProcess make;
    make.start(QStringLiteral(QX_SOURCE_DIR "/tools/make-pe-fixture.sh"), {network + QStringLiteral("Upgrade/QXMentes"), waiting});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    // The updater records its command line.
    const QString ran = folder + QStringLiteral("updater-ran");
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("TarlomV.exe"),
                               QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(ran).toUtf8()));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("TarlomV.exe"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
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

QTEST_GUILESS_MAIN(TestStartUp)
#include "TestStartUp.moc"
