// The weekly automatic backup schedule without a window: the slot search and the next
// backup time at fixed instants, when a planned backup is due, the countdown text, and
// the file "AutoSave.settings" (round trip, garbled and missing files, a failing write).

#include "platform/Exceptions.h"
#include "support/DateTime.h"
#include "wizard/core/AutoSaveSchedule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 13 May 2024 is a Monday: day d of that week is 12 + d (d = 1 .. 7), the next week 19 + d.
TDateTime At(int day, int hour, int minute = 0, int second = 0, int msec = 0)
{
    // Only the day varies here, so At(13, 14) is weekday 1 at 14:00 and At(20, 14) is the same
    // slot one week later.
    return EncodeDateTime(2024, 5, day, hour, minute, second, msec);
}

// "1/14 3/9": ticked cells as weekday/hour.
TAutoSaveSchedule Ticked(const QString& cells)
{
    TAutoSaveSchedule schedule;
    // Each space-separated cell is split at the slash, so "3/9" ticks weekday 3 at hour 9, and an
    // empty string ticks nothing.
    for (const QString& cell : cells.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        schedule.SetCell(cell.section(QLatin1Char('/'), 0, 0).toInt(), cell.section(QLatin1Char('/'), 1, 1).toInt(), true);
    return schedule;
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so a missing file compares equal to empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Because QVERIFY and QCOMPARE return only from this helper, a failed write is recorded while
    // the calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

// Each data function feeds rows to the slot of the same name through addColumn and newRow, and
// that slot reads them back with QFETCH in column order.
class TestAutoSaveSchedule : public QObject {
    Q_OBJECT

private slots:
    void nextTime_data();
    void nextTime();
    void dueTime_data();
    void dueTime();
    void countdown_data();
    void countdown();
    void fileRoundTrip();
    void garbledFile_data();
    void garbledFile();
    void missingFileAndFailingWrite();
};

void TestAutoSaveSchedule::nextTime_data()
{
    QTest::addColumn<QString>("cells");
    QTest::addColumn<TDateTime>("last");
    QTest::addColumn<TDateTime>("now");
    QTest::addColumn<int>("day");       // what the slot search names
    QTest::addColumn<int>("hour");
    QTest::addColumn<bool>("weekLater");
    QTest::addColumn<TDateTime>("next");

    // With no cell ticked, the search names day 0, hour 0 and no week shift, and no next time
    // exists.
    QTest::newRow("no cell ticked") << "" << At(13, 14) << At(13, 14, 20) << 0 << 0 << false << TDateTime(0);
    // Started 20 minutes into the ticked hour with no backup yet, that hour's 14:00 is returned,
    // so the backup is due at once.
    QTest::newRow("started within the ticked hour, no backup yet: due now")
        << "1/14" << TDateTime(0) << At(13, 14, 20) << 1 << 14 << false << At(13, 14);
    QTest::newRow("started within the ticked hour, last backup a week ago")
        << "1/14" << At(6, 14, 0, 2) << At(13, 14, 20) << 1 << 14 << false << At(13, 14);
    QTest::newRow("an hour before the ticked hour") << "1/14" << TDateTime(0) << At(13, 13, 20) << 1 << 14 << false << At(13, 14);
    QTest::newRow("after the ticked hour: next week")
        << "1/14" << At(6, 14, 0, 2) << At(13, 15, 5) << 1 << 14 << false << At(20, 14);
    // The last backup, at 14:00:02, falls in this very occurrence of the only slot, so weekLater
    // is true and the next time is At(20, 14).
    QTest::newRow("just backed up in the only slot: a week later")
        << "1/14" << At(13, 14, 0, 2) << At(13, 14, 7) << 1 << 14 << true << At(20, 14);
    // Once the hour has ended, the slot is skipped as past rather than as done, so weekLater turns
    // false while the answer stays At(20, 14).
    QTest::newRow("an hour after that backup the slot is still passed over")
        << "1/14" << At(13, 14, 0, 2) << At(13, 15, 30) << 1 << 14 << false << At(20, 14);
    QTest::newRow("two hours after that backup the slot counts again")
        << "1/14" << At(13, 14, 0, 2) << At(13, 16, 0, 3) << 1 << 14 << false << At(20, 14);
    // With a second ticked cell, the search moves on to weekday 3 at 9 instead of adding a week.
    QTest::newRow("just backed up, another slot on Wednesday")
        << "1/14 3/9" << At(13, 14) << At(13, 14, 7) << 3 << 9 << false << At(15, 9);
    QTest::newRow("just backed up, another slot later today")
        << "1/14 1/18" << At(13, 14) << At(13, 14, 7) << 1 << 18 << false << At(13, 18);
    // Seen from Monday at 00:10, the Sunday 23:00 slot lies six days ahead, on day 19 = 12 + 7.
    QTest::newRow("Sunday 23 seen from Monday 00:10") << "7/23" << TDateTime(0) << At(13, 0, 10) << 7 << 23 << false << At(19, 23);
    QTest::newRow("midnight slot, backed up at 00:00:01, no second backup that hour")
        << "1/0" << At(13, 0, 0, 1) << At(13, 0, 6) << 1 << 0 << true << At(20, 0);
    QTest::newRow("an earlier hour of today only: next week") << "1/9" << TDateTime(0) << At(13, 14) << 1 << 9 << false << At(20, 9);
    // From day 18 at 22:00 (weekday 6), the next weekday-2 slot at 03:00 is day 21 = 19 + 2 of the
    // following week.
    QTest::newRow("across the week's end") << "2/3" << TDateTime(0) << At(18, 22) << 2 << 3 << false << At(21, 3);
    // A backup that ran past the end of its hour: the next occurrence of the slot is
    // already a week ahead and is not moved by another week.
    QTest::newRow("backup ran past its hour")
        << "1/14" << At(13, 14, 59, 30) << At(13, 15, 10) << 1 << 14 << true << At(20, 14);
    // The Sunday slot of day 19 finished after midnight, so its next occurrence is day 26, one
    // week on and not two.
    QTest::newRow("Sunday 23 backup ran past midnight")
        << "7/23" << At(19, 23, 59) << At(20, 0, 5) << 7 << 23 << true << EncodeDateTime(2024, 5, 26, 23, 0, 0);
}

void TestAutoSaveSchedule::nextTime()
{
    QFETCH(QString, cells);
    QFETCH(TDateTime, last);
    QFETCH(TDateTime, now);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(bool, weekLater);
    QFETCH(TDateTime, next);

    const TAutoSaveSchedule schedule = Ticked(cells);
    // Seeded with 99 and true so that a search which leaves an output untouched shows up as a
    // mismatch.
    std::uint16_t foundDay = 99;
    std::uint16_t foundHour = 99;
    bool foundWeekLater = true;
    FindAutoSaveSlot(schedule, last, now, foundDay, foundHour, foundWeekLater);
    QCOMPARE(int(foundDay), day);
    QCOMPARE(int(foundHour), hour);
    QCOMPARE(foundWeekLater, weekLater);
    const TDateTime computed = NextAutoSaveTime(schedule, last, now);
    // The values are compared as QDateTime, so a mismatch is reported as a calendar time.
    QCOMPARE(ToQDateTime(computed), ToQDateTime(next));
}

void TestAutoSaveSchedule::dueTime_data()
{
    QTest::addColumn<TDateTime>("next");
    QTest::addColumn<TDateTime>("now");
    QTest::addColumn<bool>("due");

    QTest::newRow("at the full hour") << At(13, 14) << At(13, 14) << true;
    QTest::newRow("20 minutes into the hour") << At(13, 14) << At(13, 14, 20) << true;
    // A backup is due from the full hour up to and including the hour's last millisecond,
    // 14:59:59.999.
    QTest::newRow("last second of the hour") << At(13, 14) << At(13, 14, 59, 59, 999) << true;
    // Begun early, the backup would leave the hour's slot undone and a second one follow.
    QTest::newRow("half a second before") << At(13, 14) << At(13, 13, 59, 59, 500) << false;
    QTest::newRow("a second before") << At(13, 14) << At(13, 13, 59, 59) << false;
    QTest::newRow("the hour has ended") << At(13, 14) << At(13, 15) << false;
    // A plan one week old is not due even in the same weekday hour; only the planned hour itself
    // counts.
    QTest::newRow("same hour a week later") << At(13, 14) << At(20, 14, 10) << false;
    // A zero next time, the form used for nothing planned, is never due.
    QTest::newRow("nothing planned") << TDateTime(0) << At(13, 0) << false;
}

void TestAutoSaveSchedule::dueTime()
{
    QFETCH(TDateTime, next);
    QFETCH(TDateTime, now);
    QFETCH(bool, due);
    QCOMPARE(IsAutoSaveTime(next, now), due);
}

void TestAutoSaveSchedule::countdown_data()
{
    QTest::addColumn<TDateTime>("next");
    QTest::addColumn<TDateTime>("now");
    QTest::addColumn<QString>("text");

    // Day 15 at 14:00, which is weekday 3.
    const TDateTime next = At(15, 14);
    // One whole day plus 2:03:04.500 before next reads "1 nap 02:03:04": the half second is
    // dropped rather than rounded up to :05.
    QTest::newRow("a day and more") << next << next - (1 + EncodeTime(2, 3, 4, 500)) << "1 nap 02:03:04";
    QTest::newRow("hours") << next << next - EncodeTime(5, 7, 9) << "05:07:09";
    QTest::newRow("40 minutes") << At(13, 14) << At(13, 13, 20) << "00:40:00";
    // A full week shows the day count with an all-zero time part.
    QTest::newRow("a week") << At(20, 14) << At(13, 14) << "7 nap 00:00:00";
    // A minute past the planned time also prints 00:01:00, because the distance is shown without a
    // sign.
    QTest::newRow("past the planned time it counts up") << next << next + EncodeTime(0, 1, 0) << "00:01:00";
    QTest::newRow("nothing planned") << TDateTime(0) << At(13, 14) << "00:00:00";
}

void TestAutoSaveSchedule::countdown()
{
    QFETCH(TDateTime, next);
    QFETCH(TDateTime, now);
    QFETCH(QString, text);
    QCOMPARE(AutoSaveCountdownText(next, now), text);
}

void TestAutoSaveSchedule::fileRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("AutoSave.settings"));
    // The four cells touch the first and last hour of a day and the first and last weekday, which
    // are the edges of the 24 flags on each day line.
    TAutoSaveSchedule schedule = Ticked(QStringLiteral("1/0 1/14 3/9 7/23"));
    schedule.SaveToFile(path);

    QByteArray text = ReadBytes(path);
    // A fixed header line comes first, then one line per weekday of 24 '0'/'1' flags with hour 0
    // leftmost; Monday's ones at positions 0 and 14 are cells 1/0 and 1/14.
    QVERIFY(text.startsWith("QXMentes AutoSave.settings 1\n"));
    QVERIFY(text.contains(QStringLiteral("\nHétfő=100000000000001000000000\n").toUtf8()));
    QVERIFY(text.contains(QStringLiteral("\nCsütörtök=000000000000000000000000\n").toUtf8()));
    QVERIFY(text.endsWith(QStringLiteral("Vasárnap=000000000000000000000001\n").toUtf8()));
    // Only the settings file is left in the folder, hidden files included, so the save leaves no
    // temporary or spare copy behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("AutoSave.settings")));

    // Loading into a schedule that already has 2/2 ticked must replace its cells, not merge with
    // them.
    TAutoSaveSchedule loaded = Ticked(QStringLiteral("2/2"));
    QVERIFY(loaded.LoadFromFile(path));
    QVERIFY(loaded == schedule);

    // Windows line ends read the same.
    WriteBytes(path, text.replace("\n", "\r\n"));
    loaded.Clear();
    QVERIFY(loaded.LoadFromFile(path));
    QVERIFY(loaded == schedule);

    // A toggle rewrites the whole file.
    schedule.Toggle(3, 9);
    schedule.Toggle(6, 12);
    schedule.SaveToFile(path);
    QVERIFY(loaded.LoadFromFile(path));
    QVERIFY(loaded == Ticked(QStringLiteral("1/0 1/14 6/12 7/23")));
}

void TestAutoSaveSchedule::garbledFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // good is the text that SaveToFile would write; each row damages a copy of it in one way.
    const QByteArray good = Ticked(QStringLiteral("1/14 5/14")).ToText();

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary stream of another program") << QByteArray("\x00\x03kbm\xff\xfe\x01\x02", 9);
    // Everything up to and including the first newline, the header line, is dropped.
    QTest::newRow("no header") << good.mid(good.indexOf('\n') + 1);
    // Searching back from size - 2 skips the final newline, so left() keeps the text through the
    // end of the next-to-last line and the last day line is lost.
    QTest::newRow("a day missing") << good.left(good.lastIndexOf('\n', good.size() - 2) + 1);
    QTest::newRow("an eighth day") << good + "Hétfő=000000000000000000000000\n";
    // The line is one flag short, 23 instead of 24.
    QTest::newRow("23 hours") << QByteArray(good).replace("Kedd=000000000000000000000000", "Kedd=00000000000000000000000");
    QTest::newRow("not a flag") << QByteArray(good).replace("Kedd=000000000000000000000000", "Kedd=00000000000000000000000x");
    // Two day names are swapped through a temporary name, so both lines remain but in the wrong
    // order.
    QTest::newRow("days out of order") << QByteArray(good).replace("Kedd=", "Xedd=").replace("Szerda=", "Kedd=").replace("Xedd=", "Szerda=");
    // Day-name bytes in code page 1250 instead of UTF-8 also count as garbled.
    QTest::newRow("code page 1250 day names") << QByteArray(good).replace(QStringLiteral("Hétfő").toUtf8(), "H\xe9tf\xf5");
}

void TestAutoSaveSchedule::garbledFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("AutoSave.settings"));
    WriteBytes(path, content);

    // Starting from 4/4 shows that a garbled file empties the schedule instead of keeping the old
    // cells.
    TAutoSaveSchedule schedule = Ticked(QStringLiteral("4/4"));
    // A file that exists but does not parse still returns true and leaves the schedule empty.
    QVERIFY(schedule.LoadFromFile(path));
    QVERIFY(schedule.IsEmpty());
    // Loading leaves the file alone; the next save replaces it with a good one.
    QCOMPARE(ReadBytes(path), content);
    schedule.SetCell(2, 8, true);
    schedule.SaveToFile(path);
    TAutoSaveSchedule reloaded;
    QVERIFY(reloaded.LoadFromFile(path));
    QVERIFY(reloaded == schedule);
}

void TestAutoSaveSchedule::missingFileAndFailingWrite()
{
    QTemporaryDir dir;
    TAutoSaveSchedule schedule = Ticked(QStringLiteral("4/4"));
    // A missing file returns false and leaves the schedule exactly as it was.
    QVERIFY(!schedule.LoadFromFile(dir.filePath(QStringLiteral("AutoSave.settings"))));
    QVERIFY(schedule == Ticked(QStringLiteral("4/4")));

    // A folder that does not exist: the write fails with an error, nothing is left behind.
    const QString path = dir.filePath(QStringLiteral("nincs/AutoSave.settings"));
    QVERIFY_THROWS_EXCEPTION(EInOutError, schedule.SaveToFile(path));
    QVERIFY(!QFile::exists(path));

    // Cells outside the week read false and cannot be set.
    schedule.SetCell(0, 4, true);
    schedule.SetCell(8, 4, true);
    schedule.SetCell(4, 24, true);
    QVERIFY(!schedule.Cell(0, 4) && !schedule.Cell(8, 4) && !schedule.Cell(4, 24) && !schedule.Cell(4, -1));
    QVERIFY(schedule == Ticked(QStringLiteral("4/4")));
}

QTEST_GUILESS_MAIN(TestAutoSaveSchedule)
#include "TestAutoSaveSchedule.moc"
