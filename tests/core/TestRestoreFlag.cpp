// The restore flag of the product's server settings file: written with its owner in the
// file's own encoding beside every other line, read back as running, stale or clear.

#include "platform/Host.h"
#include "platform/TextCodec.h"
#include "support/RestoreFlag.h"
#include "support/TestKit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A fixed "now" that is passed to ReadRestoreFlag and used as the flag's start time. TDateTime
// counts in days, as kNow - ageDays shows.
const TDateTime kNow = EncodeDateTime(2024, 5, 17, 14, 30, 5);

// A file of the product: code page 1250, CR LF, lines of its own around the flag.
QByteArray ProductFile()
{
    // Code page 1250 bytes with CR LF line ends. Before every test, init writes them again, so
    // each test starts from RESTORE=False with no owner lines.
    return EncodeCp1250(QStringLiteral("[Mentes]\r\nIdopont=2024.05.16\r\nSzamitogep=PÉNZTÁR\r\n[Egyeb]\r\n; Árvíztűrő megjegyzés\r\n"
                                       "RESTORE=False\r\nNyomtato=Irodai tükörfúrógép\r\n"));
}

// Returns the pid of a child that has already exited, or 0 if the child never started, a value
// that runningOrStale rejects.
qint64 FinishedProcess()
{
    QProcess child;
    child.start(QStringLiteral("/bin/true"));
    if (!child.waitForStarted())
        return 0;
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
}

}  // namespace

class TestRestoreFlag : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_ini;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ini = m_dir.filePath(QStringLiteral("TarlomServer.ini"));
    }

    // The flag functions never create the file, as checked later, so it is written before every
    // test.
    void init() { QVERIFY(TestKit::WriteFile(m_ini, ProductFile())); }

    // Set and cleared again, the file differs only in the flag's own lines and keeps its
    // encoding; the product reads "True" and "False" as before.
    void setAndClearKeepTheFile()
    {
        const TRestoreFlagOwner owner{QStringLiteral("SZERVER"), CurrentProcess(), kNow};
        QVERIFY(SetRestoreFlag(m_ini, owner));
        const QString set = DecodeCp1250(TestKit::ReadAll(m_ini));
        // The accented letters stay single code page 1250 bytes, so the file is not valid UTF-8;
        // rewriting it as UTF-8 would fail this check.
        QVERIFY(IsValidUtf8(TestKit::ReadAll(m_ini)) == false);  // still code page 1250
        QVERIFY(set.contains(QStringLiteral("RESTORE=True\r\n")));
        QVERIFY(set.contains(QStringLiteral("RESTORE_GEP=SZERVER\r\n")));
        QVERIFY(set.contains(QStringLiteral("RESTORE_PID=%1\r\n").arg(owner.process.pid)));
        // The start time is written as yyyy.MM.dd hh:mm:ss from kNow.
        QVERIFY(set.contains(QStringLiteral("RESTORE_KEZDET=2024.05.17 14:30:05\r\n")));
        // The lines before the flag keep their content and order.
        QVERIFY(set.contains(QStringLiteral("Szamitogep=PÉNZTÁR\r\n[Egyeb]\r\n; Árvíztűrő megjegyzés\r\n")));

        // The reader's machine differs from the owner's, and a fresh flag from another machine
        // reads as Running.
        TRestoreFlag flag = ReadRestoreFlag(m_ini, kNow, QStringLiteral("kliens"));
        QCOMPARE(flag.state, TRestoreFlagState::Running);
        QCOMPARE(flag.owner.machine, owner.machine);
        QCOMPARE(flag.owner.process.pid, owner.process.pid);
        QCOMPARE(flag.owner.process.startMark, owner.process.startMark);
        QCOMPARE(flag.owner.started, kNow);
        QCOMPARE(RestoreFlagText(flag), QStringLiteral("A(z) SZERVER gépen 2024.05.17 14:30:05 óta visszaállítás vagy karbantartás "
                                                       "fut (folyamat: %1).")
                                            .arg(owner.process.pid));

        QVERIFY(ClearRestoreFlag(m_ini));
        const QString cleared = DecodeCp1250(TestKit::ReadAll(m_ini));
        QVERIFY(cleared.contains(QStringLiteral("RESTORE=False\r\n")));
        QCOMPARE(ReadRestoreFlag(m_ini, kNow, QStringLiteral("kliens")).state, TRestoreFlagState::Clear);
        QVERIFY(RestoreFlagText(ReadRestoreFlag(m_ini, kNow, QStringLiteral("kliens"))).isEmpty());
        QString withoutOwner = cleared;
        // Clearing leaves the owner keys with empty values. Removing those lines must give back
        // exactly the original file, so clearing changes nothing else.
        withoutOwner.remove(QRegularExpression(QStringLiteral("RESTORE_[A-Z]+=\r\n")));
        QCOMPARE(withoutOwner, DecodeCp1250(ProductFile()));

        // The file belongs to the product: never made by the flag.
        QFile::remove(m_ini);
        // With the file gone, setting and clearing both return false and create nothing, and a
        // missing file reads as Clear.
        QVERIFY(!SetRestoreFlag(m_ini, owner));
        QVERIFY(!ClearRestoreFlag(m_ini));
        QVERIFY(!QFile::exists(m_ini));
        QCOMPARE(ReadRestoreFlag(m_ini, kNow, QStringLiteral("kliens")).state, TRestoreFlagState::Clear);
    }

    // Who reads the flag where, and when it no longer counts.
    void runningOrStale_data()
    {
        QTest::addColumn<QString>("machine");    // of the flag; the reader is "gep1"
        QTest::addColumn<QString>("process");    // "self", "finished", "reused" (our number, another start)
        QTest::addColumn<double>("ageDays");
        // The state is stored as an int cast from the enum.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        const int running = static_cast<int>(TRestoreFlagState::Running);
        const int stale = static_cast<int>(TRestoreFlagState::Stale);
        // "GEP1" against the reader "gep1": machine names are compared without case, so this
        // process, still running, keeps the flag Running.
        QTest::newRow("this machine, running") << "GEP1" << "self" << 0.01 << running << QString();
        QTest::newRow("this machine, process gone") << "gep1" << "finished" << 0.01 << stale << "a folyamata már nem fut";
        // The same pid with a different start mark counts as a process that is gone, so the pid
        // alone does not keep a flag alive.
        QTest::newRow("this machine, number reused") << "gep1" << "reused" << 0.01 << stale << "a folyamata már nem fut";
        // On the reader's own machine, a flag more than a day old is stale even though its process
        // still runs.
        QTest::newRow("this machine, over a day") << "gep1" << "self" << 1.1 << stale << "több mint egy napja";
        // On another machine the process is not checked, so a finished pid at 0.9 days still reads
        // as Running.
        QTest::newRow("other machine, just begun") << "szerver" << "finished" << 0.9 << running << QString();
        QTest::newRow("other machine, over a day") << "szerver" << "self" << 1.5 << stale << "több mint egy napja";
        // A start time 1.5 days ahead of now is stale as well.
        QTest::newRow("other machine, clock a day ahead") << "szerver" << "self" << -1.5 << stale << "több mint egy napja";
    }

    void runningOrStale()
    {
        QFETCH(QString, machine);
        QFETCH(QString, process);
        QFETCH(double, ageDays);
        QFETCH(int, state);
        QFETCH(QString, reason);
        TProcessIdentity identity = CurrentProcess();
        if (process == QLatin1String("finished"))
            identity = TProcessIdentity{FinishedProcess(), QString()};
        else if (process == QLatin1String("reused"))
            identity.startMark += QStringLiteral("0");
        // Rejects the finished case in which the child could not start and the pid is 0.
        QVERIFY(identity.pid > 0);
        QVERIFY(SetRestoreFlag(m_ini, TRestoreFlagOwner{machine, identity, kNow - ageDays}));
        const TRestoreFlag flag = ReadRestoreFlag(m_ini, kNow, QStringLiteral("gep1"));
        QCOMPARE(static_cast<int>(flag.state), state);
        // Running rows expect an empty reason, which contains() always finds.
        QVERIFY2(flag.staleReason.contains(reason), qPrintable(flag.staleReason));
        if (flag.state == TRestoreFlagState::Stale) {
            const QString text = RestoreFlagText(flag);
            QVERIFY2(text.startsWith(QStringLiteral("A kiszolgáló beállításai szerint a(z) ") + machine + QStringLiteral(" gépen ")),
                     qPrintable(text));
            // The stale text names the flag's machine and ends with its reason and a full stop.
            QVERIFY(text.endsWith(QStringLiteral(", de ez a jelző elavult: ") + flag.staleReason + u'.'));
        }
    }

    // A flag an older program set ("True" alone) is dated by the file.
    void flagWithoutOwner()
    {
        QByteArray bytes = ProductFile();
        bytes.replace("RESTORE=False", "RESTORE=True");
        QVERIFY(TestKit::WriteFile(m_ini, bytes));
        // The real current time is used because a flag without an owner is dated by the file's
        // modification time.
        const TDateTime now = FromQDateTime(QDateTime::currentDateTime());
        TRestoreFlag flag = ReadRestoreFlag(m_ini, now, QStringLiteral("gep1"));
        QCOMPARE(flag.state, TRestoreFlagState::Running);
        // Without owner lines, a fresh flag is Running and its text names no machine.
        QCOMPARE(RestoreFlagText(flag), QStringLiteral("Egy ismeretlen gépen visszaállítás vagy karbantartás fut."));
        QFile file(m_ini);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moving the modification time two days back makes the ownerless flag stale.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        file.close();
        flag = ReadRestoreFlag(m_ini, now, QStringLiteral("gep1"));
        QCOMPARE(flag.state, TRestoreFlagState::Stale);
        QVERIFY(flag.staleReason.contains(QStringLiteral("egy napja")));
    }

    // Recovery clears the flag of its own cut-off run, and not one another run has set
    // since.
    void clearOnlyOwnFlag()
    {
        const TRestoreFlagOwner other{QStringLiteral("KLIENS2"), TProcessIdentity{77, QString()}, kNow};
        QVERIFY(SetRestoreFlag(m_ini, other));
        // A wrong machine or a wrong pid clears nothing and returns false, and the flag stays
        // Running.
        QVERIFY(!ClearRestoreFlagOf(m_ini, QStringLiteral("gep1"), 77));
        QVERIFY(!ClearRestoreFlagOf(m_ini, QStringLiteral("kliens2"), 78));
        QCOMPARE(ReadRestoreFlag(m_ini, kNow, QStringLiteral("gep1")).state, TRestoreFlagState::Running);
        // Machine names match without case here as well.
        QVERIFY(ClearRestoreFlagOf(m_ini, QStringLiteral("kliens2"), 77));
        QCOMPARE(ReadRestoreFlag(m_ini, kNow, QStringLiteral("gep1")).state, TRestoreFlagState::Clear);
        QVERIFY(ClearRestoreFlagOf(m_ini, QStringLiteral("kliens2"), 77));  // clear already
        QFile::remove(m_ini);
        // With no file there is nothing set, so the call returns true and does not create the
        // file.
        QVERIFY(ClearRestoreFlagOf(m_ini, QStringLiteral("kliens2"), 77));  // no file: nothing set
        QVERIFY(!QFile::exists(m_ini));
    }

    void thisRunOwner()
    {
        // The owner of this run names the local host, a process that is running and a start time
        // above zero.
        const TRestoreFlagOwner owner = ThisRunOwner();
        QCOMPARE(owner.machine, GetLocalHostName());
        QVERIFY(ProcessRunning(owner.process));
        QVERIFY(owner.started > 0);
    }
};

QTEST_GUILESS_MAIN(TestRestoreFlag)
#include "TestRestoreFlag.moc"
