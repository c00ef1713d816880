// The mark of an automatic backup that went wrong: the slots a stopped program missed,
// the mark kept in "QXMentes.ini" beside the window's own settings, and its texts.

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "support/Locale.h"
#include "wizard/core/BackupAlert.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Friday 17 May 2024 is the week's fifth day.
TDateTime At(int day, int hour, int minute = 0) { return EncodeDateTime(2024, 5, day, hour, minute, 0); }

}  // namespace

class TestBackupAlert : public QObject {
    Q_OBJECT

private slots:
    // The format is set once for every test, so times print in the year.month.day hour:minute form
    // that the expected texts use.
    void initTestCase() { ApplyHungarianFormats(); }
    void missedSlots_data();
    void missedSlots();
    void keptInTheSettingsFile();
    void texts();
};

void TestBackupAlert::missedSlots_data()
{
    QTest::addColumn<TDateTime>("last");
    QTest::addColumn<TDateTime>("now");
    QTest::addColumn<TDateTime>("first");
    QTest::addColumn<int>("count");
    // The schedule: Friday 14 and 18, Saturday 9.
    QTest::newRow("no automatic backup yet") << TDateTime(0) << At(18, 12) << TDateTime(0) << 0;
    QTest::newRow("last one in the slot, now before the next") << At(17, 14, 0) << At(17, 17, 59) << TDateTime(0) << 0;
    // At 18:20 the 18:00 slot is still inside its hour and due, so it is not missed.
    QTest::newRow("the current hour is still due") << At(17, 14, 0) << At(17, 18, 20) << TDateTime(0) << 0;
    // At 19:00 the 18:00 hour has ended with no backup after 14:00, so one slot is missed, the
    // first one being at 18:00.
    QTest::newRow("one passed while stopped") << At(17, 14, 0) << At(17, 19, 0) << At(17, 18) << 1;
    // The backup at 14:55 belongs to the 14:00 slot, so at 15:10 that slot is done, not missed.
    QTest::newRow("the last one's own slot is not missed") << At(17, 14, 55) << At(17, 15, 10) << TDateTime(0) << 0;
    // The Friday 18:00 slot is missed, while the Saturday 9:00 slot is still inside its hour at
    // 9:30, so the count stays at 1.
    QTest::newRow("two passed, the next one due now") << At(17, 14, 2) << At(18, 9, 30) << At(17, 18) << 1;
    // A week later at Friday 14:30, Friday 18:00 and Saturday 9:00 are missed and the new Friday
    // 14:00 is still due, giving 2.
    QTest::newRow("a week away") << At(17, 14, 2) << At(24, 14, 30) << At(17, 18) << 2;
    // At 15:00 that Friday 14:00 hour has ended as well, giving 3.
    QTest::newRow("a week and an hour away") << At(17, 14, 2) << At(24, 15, 0) << At(17, 18) << 3;
    // A clock set before the last backup gives nothing missed rather than a negative span.
    QTest::newRow("clock behind the last backup") << At(17, 14, 2) << At(16, 10, 0) << TDateTime(0) << 0;
}

void TestBackupAlert::missedSlots()
{
    QFETCH(TDateTime, last);
    QFETCH(TDateTime, now);
    QFETCH(TDateTime, first);
    QFETCH(int, count);
    TAutoSaveSchedule schedule;
    schedule.SetCell(5, 14, true);
    schedule.SetCell(5, 18, true);
    schedule.SetCell(6, 9, true);
    const TMissedSlots missed = MissedAutoSaveSlots(schedule, last, now);
    QCOMPARE(missed.count, count);
    QCOMPARE(DateTimeToStr(missed.first), DateTimeToStr(first));
    // Nothing ticked, nothing missed.
    QCOMPARE(MissedAutoSaveSlots(TAutoSaveSchedule(), last, now).count, 0);
}

void TestBackupAlert::keptInTheSettingsFile()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("QXMentes.ini"));
    QVERIFY(!ReadBackupAlert(ini).Active());

    // Written beside the window's own settings, which stay.
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Existing sections written with \r\n line ends, which the checks below expect to survive the
    // alert being written.
    file.write("[TfrmMain]\r\ncboxAutoSave_Checked=True\r\n[LastBackup]\r\nLastBackupTime=2024.05.17 14:00:02\r\n");
    file.close();
    TBackupAlert alert = AddToBackupAlert(TBackupAlert{}, At(17, 14, 0), kAlertBackupFailed,
                                          QStringLiteral("Hiba történt az adatbázis mentése közben!\runable to complete network request"));
    WriteBackupAlert(ini, alert);
    // Adding to the mark read back raises the count and keeps the newest time, kind and reason,
    // which gives 2 and 18:00 below.
    alert = AddToBackupAlert(ReadBackupAlert(ini), At(17, 18, 0), kAlertBackupFailed, QStringLiteral("Ugyanaz\rmásodszor"));
    WriteBackupAlert(ini, alert);

    const TBackupAlert back = ReadBackupAlert(ini);
    QVERIFY(back.Active());
    QCOMPARE(back.count, 2);
    QCOMPARE(back.time, At(17, 18, 0));
    QCOMPARE(back.what, kAlertBackupFailed);
    QCOMPARE(back.reason, QStringLiteral("Ugyanaz\rmásodszor"));
    // Read back as UTF-8 to confirm that the window's own keys and the last backup time were kept.
    const TIniFile settings(ini, TTextEncoding::Utf8);
    QCOMPARE(settings.ReadString(QStringLiteral("TfrmMain"), QStringLiteral("cboxAutoSave_Checked"), QString()), QStringLiteral("True"));
    QCOMPARE(settings.ReadString(QStringLiteral("LastBackup"), QStringLiteral("LastBackupTime"), QString()), QStringLiteral("2024.05.17 14:00:02"));

    // The time up to which missed slots were checked is stored apart from the mark, so clearing
    // the mark keeps it.
    WriteMissedCheckedUntil(ini, At(17, 19, 5));
    ClearBackupAlert(ini);
    QVERIFY(!ReadBackupAlert(ini).Active());
    QCOMPARE(ReadMissedCheckedUntil(ini), At(17, 19, 5));

    // A folder where the file should be: no mark read, and a write fails loudly.
    const QString blocked = dir.filePath(QStringLiteral("blocked.ini"));
    QVERIFY(QDir().mkdir(blocked));
    QVERIFY(!ReadBackupAlert(blocked).Active());
    QCOMPARE(ReadMissedCheckedUntil(blocked), TDateTime(0));
    QVERIFY_THROWS_EXCEPTION(Exception, WriteBackupAlert(blocked, alert));
}

void TestBackupAlert::texts()
{
    TBackupAlert alert = AddToBackupAlert(TBackupAlert{}, At(17, 14, 30), kAlertBackupFailed,
                                          QStringLiteral("Hiba történt az adatbázis mentése közben!\runable to complete network request"));
    // The tooltip gives the title, then the headline with the time in parentheses, then only the
    // first \r-separated line of the reason.
    QCOMPARE(BackupAlertTooltip(QStringLiteral("Tarlom adatbázis-karbantartó"), alert),
             QStringLiteral("Tarlom adatbázis-karbantartó\nAz automatikus mentés nem sikerült! (2024.05.17 14:30)\n"
                            "Hiba történt az adatbázis mentése közben!"));
    // The message joins the headline, a time line and the whole reason with \r.
    QCOMPARE(BackupAlertMessage(alert), QStringLiteral("Az automatikus mentés nem sikerült!\rIdőpont: 2024.05.17 14:30\r"
                                                       "Hiba történt az adatbázis mentése közben!\runable to complete network request"));
    // After a missed slot, the message shows only the newest kind, time and reason, followed by a
    // note with the total of 2 problems; the earlier failure's text is gone.
    alert = AddToBackupAlert(alert, At(17, 18, 0), kAlertBackupMissed, MissedSlotsReason(TMissedSlots{At(17, 18), 1}));
    QCOMPARE(BackupAlertMessage(alert),
             QStringLiteral("Az automatikus mentés elmaradt!\rIdőpont: 2024.05.17 18:00\rA program nem futott a 2024.05.17 18:00-kor esedékes "
                            "mentés idején.\r\rA legutóbbi jelzés óta összesen 2 automatikus mentéssel volt gond; a részletek a QXMentes.log "
                            "naplóban."));
    // A count above 1 adds, after a semicolon, the total number of slots missed since the first
    // one.
    QCOMPARE(MissedSlotsReason(TMissedSlots{At(17, 18), 3}),
             QStringLiteral("A program nem futott a 2024.05.17 18:00-kor esedékes mentés idején; azóta összesen 3 mentési időpont maradt el."));
}

QTEST_GUILESS_MAIN(TestBackupAlert)
#include "TestBackupAlert.moc"
