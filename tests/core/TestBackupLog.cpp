// The shared backup log: display lines, loading, the merging save under a lock (also
// with real concurrent processes), the encoding of the file; the backup record in the
// product's server file and the time of the last automatic backup.
//
// The executable doubles as the helper of its concurrency tests:
//   TestBackupLog --append-child <log> <tag> <count>   appends entries one save at a time
//   TestBackupLog --hold-lock <log>                    takes the log's lock and waits

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "support/BackupLog.h"
#include "support/DateTime.h"
#include "support/Locale.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Names carry a ten-digit year-month-day-hour-minute stamp after a two-letter prefix, then an
// optional underscore-separated version and a "-part" suffix; kRun1Older has no suffix.
const QString kRun1Tarlom = "D:\\DATA\\QX2405171430v5_10_12-tarlom.gbk";
const QString kRun1Scan = "D:\\DATA\\QX2405171430v5_10_12-scan.gbk";
const QString kRun1Older = "D:\\DATA\\QX2405171430v5_10_12.gbk";
const QString kRun2Tarlom = "D:\\DATA\\QX2405181200v5_10_12-tarlom.gbk";
const QString kRun2Scan = "D:\\DATA\\QX2405181200v5_10_12-scan.gbk";
// The display lines that runs 1 and 2 should produce.
const QString kLine1 = ">>> 2024.05.17 14:30 (v5.10.12) <<<";
const QString kLine2 = ">>> 2024.05.18 12:00 (v5.10.12) <<<";

QString ChildEntry(const QString& tag, int i)
{
    // The four-digit zero-padded index makes each entry unique per tag, for example tag "a" with i
    // = 7 gives "...-a0007.gbk".
    return QStringLiteral("D:\\DATA\\QX2405171430v5_10_12-%1%2.gbk").arg(tag).arg(i, 4, 10, QChar('0'));
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString Seconds(TDateTime value)
{
    // Formatted to whole seconds, so comparisons ignore the milliseconds lost when the value is
    // stored as text.
    const TDateTimeParts p = DecodeDateTime(value);
    return QString::asprintf("%04d.%02d.%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// What a client machine does: load once, then save after each of its runs.
int AppendChild(const QString& path, const QString& tag, int count)
{
    try {
        // loaded is the list this process last read or wrote; passing it beside the grown list
        // lets the save tell which entries this process added.
        QStringList loaded = LoadBackupLog(path);
        QStringList log = loaded;
        for (int i = 0; i < count; ++i) {
            log.append(ChildEntry(tag, i));
            SaveBackupLog(path, loaded, log);
            // After each save, the saved list becomes the base for the next one, as a client does
            // between its runs.
            loaded = log;
        }
        return 0;
    } catch (const Exception& e) {
        // The message goes to stderr, which the parent test prints when a child exits with an
        // error.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

int HoldLock(const QString& path)
{
    // This is the same "<log>.lock" name that SaveBackupLog respects, as lockHeldByLiveProgram
    // shows.
    QLockFile lock(path + ".lock");
    if (!lock.lock())
        return 1;
    // The "locked" line tells the parent that the lock is held; it is flushed at once because
    // stdout to a pipe is buffered.
    std::printf("locked\n");
    std::fflush(stdout);
    // Sleeping for 120 s keeps the lock held until the parent kills the process.
    QThread::sleep(120);
    return 0;
}

}  // namespace

class TestBackupLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void displayLines();
    void loadBackupLog();
    void saveNewFile();
    void saveMergesOtherProgramsEntries();
    void saveKeepsEncoding_data();
    void saveKeepsEncoding();
    void concurrentSaversLoseNothing();
    void lockHeldByLiveProgram();
    void lockLeftByDeadProgram();
    void backupRecord();
    void lastAutoSave_data();
    void lastAutoSave();
    void lastAutoSaveMissing();

private:
    QTemporaryDir m_dir;
    // LogPath does not create the folder, so each test first calls NewFolder with the same name.
    QString LogPath(const QString& name) const { return m_dir.filePath(name + "/Backup.log"); }
    QString NewFolder(const QString& name) const
    {
        QDir(m_dir.path()).mkpath(name);
        return m_dir.filePath(name);
    }
};

void TestBackupLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ApplyHungarianFormats();
}

void TestBackupLog::displayLines()
{
    QCOMPARE(BackupLogLine(kRun1Tarlom), kLine1);
    // Without a version, the display shows the prefix and the date digits in parentheses instead.
    QCOMPARE(BackupLogLine("D:\\DATA\\QX2405171430-tarlom.gbk"), QString(">>> 2024.05.17 14:30 (QX240517) <<<"));
    QCOMPARE(BackupLogLine("D:\\DATA\\QX9912312359v5_2_1-tarlom.gbk"), QString(">>> 1999.12.31 23:59 (v5.2.1) <<<"));

    // Pre-filled to show that BackupLogLines replaces the output list rather than appending to it.
    QStringList result{"left over"};
    BackupLogLines({kRun1Tarlom, kRun1Scan}, result);
    QCOMPARE(result, QStringList{kLine1});
    BackupLogFiles(kLine1, {kRun1Tarlom, kRun1Scan}, result);
    QCOMPARE(result, (QStringList{kRun1Tarlom, kRun1Scan}));

    // Two runs, their entries interleaved, one of them in the older name form.
    const QStringList log{kRun1Tarlom, kRun2Tarlom, kRun1Older, kRun2Scan};
    BackupLogLines(log, result);
    QCOMPARE(result, (QStringList{kLine1, kLine2}));
    BackupLogFiles(kLine1, log, result);
    // kRun1Older, which has no part suffix, still belongs to run 1, and the files keep their log
    // order.
    QCOMPARE(result, (QStringList{kRun1Tarlom, kRun1Older}));
    BackupLogFiles(kLine2, log, result);
    QCOMPARE(result, (QStringList{kRun2Tarlom, kRun2Scan}));
    // A line that differs only in its version matches no files.
    BackupLogFiles(">>> 2024.05.17 14:30 (v5.10.13) <<<", log, result);
    QCOMPARE(result, QStringList());

    BackupLogLines({}, result);
    QCOMPARE(result, QStringList());
    // A line of the shared file that does not read is left out; the others stay.
    BackupLogLines({"D:\\DATA\\QX2413171430v5.gbk", kRun1Tarlom, "D:\\DATA\\backup.gbk"}, result);
    QCOMPARE(result, QStringList{kLine1});
    BackupLogFiles(kLine1, {"D:\\DATA\\backup.gbk", kRun1Tarlom}, result);
    QCOMPARE(result, QStringList{kRun1Tarlom});
}

void TestBackupLog::loadBackupLog()
{
    const QString path = LogPath("load");
    NewFolder("load");
    QCOMPARE(LoadBackupLog(path), QStringList());

    // Line ends \r\n, \n and \r are mixed with a blank line; all of them split the text and the
    // blank line is dropped.
    WriteBytes(path, (kRun1Tarlom + "\r\n\r\n" + kRun1Scan + "\n" + kRun2Tarlom + "\r" + kRun2Scan).toLatin1());
    QCOMPARE(LoadBackupLog(path), (QStringList{kRun1Tarlom, kRun1Scan, kRun2Tarlom, kRun2Scan}));

    const QString folder = LogPath("folder");
    QVERIFY(QDir().mkpath(folder));
    // A directory at the log path makes loading throw EInOutError, whereas a missing file gives an
    // empty list.
    QVERIFY_THROWS_EXCEPTION(EInOutError, LoadBackupLog(folder));
}

void TestBackupLog::saveNewFile()
{
    const QString path = LogPath("new");
    NewFolder("new");
    const QString accented = "D:\\Mentések\\QX2405171430v5_10_12-tarlom.gbk";
    QStringList log{accented, kRun1Scan};
    // For a new file the base is empty; the file is written in code page 1250 with \r\n after each
    // entry, and no lock file stays behind.
    SaveBackupLog(path, {}, log);
    QCOMPARE(ReadBytes(path), EncodeCp1250(accented + "\r\n" + kRun1Scan + "\r\n"));
    QCOMPARE(log, (QStringList{accented, kRun1Scan}));
    QCOMPARE(LoadBackupLog(path), log);
    QVERIFY(!QFile::exists(path + ".lock"));
}

void TestBackupLog::saveMergesOtherProgramsEntries()
{
    const QString path = LogPath("merge");
    NewFolder("merge");
    WriteBytes(path, (kRun1Tarlom + "\r\n").toLatin1());

    // This program and another one both load the log.
    const QStringList ourLoad = LoadBackupLog(path);
    QStringList ours = ourLoad;
    const QStringList theirLoad = LoadBackupLog(path);
    QStringList theirs = theirLoad;

    // The other one saves a run first; ours saves after it.
    theirs << kRun1Scan;
    SaveBackupLog(path, theirLoad, theirs);
    ours << kRun2Tarlom << kRun2Scan;
    // Ours is saved against its stale base, yet the file's kRun1Scan is kept and also merged into
    // ours, ahead of our new entries.
    SaveBackupLog(path, ourLoad, ours);

    const QStringList expected{kRun1Tarlom, kRun1Scan, kRun2Tarlom, kRun2Scan};
    QCOMPARE(LoadBackupLog(path), expected);
    QCOMPARE(ours, expected);

    // A second save of the same list, and an entry the file has already (a run named in
    // the same minute, written in another case), add nothing.
    QStringList again = ours;
    // A lowercase copy of an existing entry counts as a duplicate, so entries are compared without
    // regard to case.
    again << kRun2Scan.toLower();
    SaveBackupLog(path, expected, again);
    // Even with an empty base, nothing that is already in the file gets added twice.
    SaveBackupLog(path, {}, again);
    QCOMPARE(LoadBackupLog(path), expected);
    QCOMPARE(ReadBytes(path), (expected.join("\r\n") + "\r\n").toLatin1());
}

void TestBackupLog::saveKeepsEncoding_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QString old = "E:\\Mentés\\QX2405171430v5_10_12-tarlom.gbk";
    const QString added = "E:\\Mentés\\QX2405181200v5_10_12-qxkeszpenz.gbk";
    const QString both = old + "\r\n" + added + "\r\n";
    // Code page 1250 and UTF-8, with or without the BOM, are kept as they were found.
    QTest::newRow("code page 1250") << EncodeCp1250(old + "\r\n") << EncodeCp1250(both);
    QTest::newRow("UTF-8") << (old + "\r\n").toUtf8() << both.toUtf8();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + (old + "\r\n").toUtf8()
                                    << QByteArray("\xEF\xBB\xBF") + both.toUtf8();
    // A pure ASCII file gives no sign of its encoding, so the new accented entry is written in
    // code page 1250.
    QTest::newRow("plain ASCII") << (kRun1Tarlom + "\r\n").toLatin1()
                                 << EncodeCp1250(kRun1Tarlom + "\r\n" + added + "\r\n");
    QTest::newRow("empty file") << QByteArray() << EncodeCp1250(added + "\r\n");
}

void TestBackupLog::saveKeepsEncoding()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // The data tag, with spaces turned into dashes, names the folder, so each row gets a log of
    // its own.
    const QString name = QString("encoding-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    const QString path = LogPath(name);
    NewFolder(name);
    WriteBytes(path, before);

    const QStringList loaded = LoadBackupLog(path);
    QStringList log = loaded;
    log << "E:\\Mentés\\QX2405181200v5_10_12-qxkeszpenz.gbk";
    SaveBackupLog(path, loaded, log);
    QCOMPARE(ReadBytes(path), after);
}

void TestBackupLog::concurrentSaversLoseNothing()
{
    const QString path = LogPath("concurrent");
    NewFolder("concurrent");
    WriteBytes(path, (kRun1Tarlom + "\r\n").toLatin1());

    constexpr int count = 120;
    const QStringList tags{"a", "b"};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& tag : tags) {
        children.push_back(std::make_unique<QProcess>());
        // The test executable itself is started with --append-child, which main handles before any
        // test runs.
        children.back()->start(QCoreApplication::applicationFilePath(),
                               {"--append-child", path, tag, QString::number(count)});
    }
    for (const auto& child : children) {
        QVERIFY(child->waitForStarted());
        // Each child is allowed up to 480000 ms, eight minutes, to finish its 120 locked saves.
        QVERIFY2(child->waitForFinished(480000), "a child did not finish");
        QVERIFY2(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0,
                 child->readAllStandardError().constData());
    }

    const QStringList entries = LoadBackupLog(path);
    // One starting entry plus 120 from each of the two children makes 241.
    QCOMPARE(entries.size(), 1 + count * tags.size());
    QCOMPARE(entries.first(), kRun1Tarlom);
    for (const QString& tag : tags) {
        // Every entry of each child is there once, in the order that child wrote them.
        qsizetype previous = -1;
        for (int i = 0; i < count; ++i) {
            const QString entry = ChildEntry(tag, i);
            QCOMPARE(entries.count(entry), 1);
            // A rising indexOf across i shows that each child's entries kept their order even
            // where the other child's saves came in between.
            QVERIFY2(entries.indexOf(entry) > previous, qPrintable(entry));
            previous = entries.indexOf(entry);
        }
    }
}

void TestBackupLog::lockHeldByLiveProgram()
{
    const QString path = LogPath("live");
    NewFolder("live");
    WriteBytes(path, (kRun1Tarlom + "\r\n").toLatin1());

    QLockFile holder(path + ".lock");
    QVERIFY(holder.lock());
    QStringList log{kRun1Tarlom, kRun1Scan};
    // While the lock is held here, the save throws EInOutError and leaves both the caller's list
    // and the file unchanged.
    QVERIFY_THROWS_EXCEPTION(EInOutError, SaveBackupLog(path, {kRun1Tarlom}, log, 300));
    QCOMPARE(log, (QStringList{kRun1Tarlom, kRun1Scan}));
    QCOMPARE(LoadBackupLog(path), QStringList{kRun1Tarlom});

    holder.unlock();
    // After the unlock, the same call succeeds.
    SaveBackupLog(path, {kRun1Tarlom}, log, 300);
    QCOMPARE(LoadBackupLog(path), (QStringList{kRun1Tarlom, kRun1Scan}));
}

void TestBackupLog::lockLeftByDeadProgram()
{
    const QString path = LogPath("dead");
    NewFolder("dead");

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--hold-lock", path});
    QVERIFY(child.waitForStarted());
    // The test waits up to 30 s for the child's "locked" line, so the lock exists before the child
    // is killed.
    QVERIFY(child.waitForReadyRead(30000));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("locked\n"));
    // kill ends the child without unlocking, so the lock file stays behind, as the next check
    // confirms.
    child.kill();
    QVERIFY(child.waitForFinished());
    QVERIFY(QFile::exists(path + ".lock"));

    QStringList log{kRun1Tarlom};
    // The save still succeeds although the dead process's lock file was left in place.
    SaveBackupLog(path, {}, log, 5000);
    QCOMPARE(LoadBackupLog(path), QStringList{kRun1Tarlom});
}

void TestBackupLog::backupRecord()
{
    const QString folder = NewFolder("record");
    const QString path = folder + "/TarlomServer.ini";
    const TDateTime date = EncodeDateTime(2024, 5, 17, 14, 31, 5);

    // With no server file present, WriteBackupRecord creates nothing at all in the folder.
    WriteBackupRecord(path, date, "PC7", "42");
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // An existing code page 1250 file with a comment, the section to update, and sections before
    // and after it.
    const QString before = "[Egyeb]\r\nRestore=0\r\n; régi mentés\r\n[Mentes]\r\nIdopont=2020.01.01\r\n"
                           "Szamitogep=RÉGI\r\n[Utolso]\r\nKulcs=érték\r\n";
    WriteBytes(path, EncodeCp1250(before));
    WriteBackupRecord(path, date, "PC7", "42");

    const TIniFile ini(path);
    // Only the date part of the time is written.
    QCOMPARE(ini.ReadString("Mentes", "Idopont", ""), QString("2024.05.17"));
    QCOMPARE(ini.ReadString("Mentes", "Szamitogep", ""), QString("PC7"));
    QCOMPARE(ini.ReadString("Mentes", "UserID", "none"), QString("42"));
    QCOMPARE(ini.ReadString("Egyeb", "Restore", ""), QString("0"));
    QCOMPARE(ini.ReadString("Utolso", "Kulcs", ""), QString("érték"));
    const QByteArray bytes = ReadBytes(path);
    // The comment survives, and the file stays in code page 1250 rather than being rewritten as
    // UTF-8.
    QVERIFY(bytes.contains(EncodeCp1250("; régi mentés\r\n")));
    QVERIFY(!IsValidUtf8(bytes));

    WriteBackupRecord(path, date, "PC8", "");
    // An empty user id is written as an empty value, so the key still exists and the default is
    // not returned.
    QCOMPARE(TIniFile(path).ReadString("Mentes", "UserID", "none"), QString());
}

void TestBackupLog::lastAutoSave_data()
{
    QTest::addColumn<TDateTime>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << EncodeDateTime(2024, 5, 17, 14, 0, 2) << "2024.05.17 14:00:02";
    // The hour has no leading zero, while minutes and seconds keep theirs.
    QTest::newRow("morning") << EncodeDateTime(2024, 5, 17, 9, 5, 7) << "2024.05.17 9:05:07";
    QTest::newRow("midnight") << EncodeDateTime(2024, 5, 18, 0, 0, 0) << "2024.05.18 0:00:00";
}

void TestBackupLog::lastAutoSave()
{
    QFETCH(TDateTime, value);
    QFETCH(QString, text);
    const QString path = NewFolder("autosave") + "/QXMentes.ini";
    // A UTF-8 file with another section and a non-ASCII comment, both of which must be kept.
    WriteBytes(path, QString("[frmMain]\r\nLeft=12\r\n; ablak helyzete — mentve\r\n").toUtf8());

    WriteLastAutoSave(path, value);
    const QByteArray bytes = ReadBytes(path);
    QVERIFY2(bytes.contains(("LastBackupTime=" + text + "\r\n").toUtf8()), bytes.constData());
    QVERIFY(bytes.contains(QString("; ablak helyzete — mentve\r\n").toUtf8()));
    QCOMPARE(TIniFile(path).ReadString("frmMain", "Left", ""), QString("12"));
    // Compared at whole seconds, since the stored text has no milliseconds.
    QCOMPARE(Seconds(ReadLastAutoSave(path)), Seconds(value));
}

void TestBackupLog::lastAutoSaveMissing()
{
    const QString folder = NewFolder("autosave-missing");
    const QString path = folder + "/QXMentes.ini";
    QCOMPARE(ReadLastAutoSave(path), 0.0);
    // An empty value, a word, month 13 and a missing section all read as 0.0.
    for (const char* content : {"[LastBackup]\r\nLastBackupTime=\r\n", "[LastBackup]\r\nLastBackupTime=tegnap\r\n",
                                "[LastBackup]\r\nLastBackupTime=2024.13.17 14:00:02\r\n", "[Other]\r\nx=1\r\n"}) {
        WriteBytes(path, content);
        QCOMPARE(ReadLastAutoSave(path), 0.0);
    }
    const QString directory = folder + "/Directory.ini";
    QVERIFY(QDir().mkpath(directory));
    // A directory bearing the file's name also reads as 0.0.
    QCOMPARE(ReadLastAutoSave(directory), 0.0);
}

int main(int argc, char** argv)
{
    // The helper modes are checked before QCoreApplication is created, so a child run skips the
    // test framework; the argument counts must match exactly.
    if (argc == 5 && qstrcmp(argv[1], "--append-child") == 0)
        return AppendChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0)
        return HoldLock(QString::fromLocal8Bit(argv[2]));

    // Without a helper flag the tests run normally; QTEST_SET_MAIN_SOURCE_PATH records the source
    // path for QFINDTESTDATA.
    QCoreApplication app(argc, argv);
    TestBackupLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestBackupLog.moc"
