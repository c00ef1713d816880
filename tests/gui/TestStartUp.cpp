// The program as a process: a second start while one runs says so and ends, the first
// keeps running; the exit code is 0.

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

private:
    QProcessEnvironment Environment() const;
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

QTEST_GUILESS_MAIN(TestStartUp)
#include "TestStartUp.moc"
