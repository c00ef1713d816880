// Backup names: making them, reading them back, listing a folder's backups and the
// files of one run, and the compatibility of a backup with the installed version.

#include "platform/Exceptions.h"
#include "support/BackupNames.h"
#include "support/DateTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Formats a TDateTime as "yyyy.mm.dd hh:mm:ss" from its decoded parts, so that a failed comparison
// shows the whole stamp. A date read back from a name always has ":00" seconds, because names
// carry minutes only.
QString Minutes(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return QString::asprintf("%04d.%02d.%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// Creates the file, or truncates it, and writes one byte. Only the name matters to the listing
// code. A failed open is reported with the path and ends this helper only.
void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Sorts a copy taken by value. The backup-set listing returns files in the file system's order, so
// both sides are sorted before they are compared.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

// Qt Test runs each slot once per row that its "_data" partner adds, and reads the row's values
// with QFETCH.
class TestBackupNames : public QObject {
    Q_OBJECT

private slots:
    void versionTags_data();
    void versionTags();
    void makeNames();
    void databaseBackupFile_data();
    void databaseBackupFile();
    void readNames_data();
    void readNames();
    void failedArchives_data();
    void failedArchives();
    void databaseNamesFromEntries();
    void compatibility_data();
    void compatibility();
    void freshBackupIsCompatible();
    void productVersion_data();
    void productVersion();
    void listBackups();
    void listBackupSet();
};

// The rows expect VersionTag to keep every dot-separated part but the last, or the single part
// when there is only one, joined by "_" after "v" with "/" and ":" also turned into "_". For
// example "5.10.12.3.9" gives "v5_10_12_3". CurrentVersionTag keeps exactly the first three parts,
// gives "" when there are fewer than four, and leaves "/" as it is.
void TestBackupNames::versionTags_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("currentTag");
    QTest::newRow("four parts") << "5.10.12.3" << "v5_10_12" << "v5_10_12";
    QTest::newRow("short parts") << "5.2.1.0" << "v5_2_1" << "v5_2_1";
    // With a two-digit major the two functions differ: VersionTag expects "v1_2_3" and
    // CurrentVersionTag expects "v10_2_3".
    QTest::newRow("two-digit major") << "10.2.3.4" << "v1_2_3" << "v10_2_3";
    QTest::newRow("two parts") << "5.1" << "v5" << "";
    QTest::newRow("three parts") << "5.10.12" << "v5_10" << "";
    QTest::newRow("five parts") << "5.10.12.3.9" << "v5_10_12_3" << "v5_10_12";
    QTest::newRow("no dot") << "7" << "v7" << "";
    QTest::newRow("empty") << "" << "" << "";
    // Split on dots this is "5", "1/", "", "/x:y", "3". Dropping the last part and joining gives
    // "5_1/__/x:y", which becomes "v5_1____x_y" once separators are replaced. The first three
    // parts give "v5_1/_".
    QTest::newRow("folder separators") << "5.1/../x:y.3" << "v5_1____x_y" << "v5_1/_";
}

void TestBackupNames::versionTags()
{
    QFETCH(QString, version);
    QFETCH(QString, tag);
    QFETCH(QString, currentTag);
    QCOMPARE(VersionTag(version), tag);
    QCOMPARE(CurrentVersionTag(version), currentTag);
}

// A base name is "QX", then the two-digit year, month, day, hour and minute, then the version tag,
// if any. Seconds are dropped, not rounded: 14:30:45 gives "1430", and 03:04:59 gives "0304".
void TestBackupNames::makeNames()
{
    const TDateTime now = EncodeDateTime(2024, 5, 17, 14, 30, 45);
    QCOMPARE(MakeBackupBaseName(now, "5.10.12.3"), QString("QX2405171430v5_10_12"));
    QCOMPARE(MakeBackupBaseName(now, ""), QString("QX2405171430"));
    QCOMPARE(MakeBackupBaseName(EncodeDateTime(2000, 1, 2, 3, 4, 59), "5.1"), QString("QX0001020304v5"));
    QCOMPARE(MakeBackupBaseName(EncodeDateTime(1999, 12, 31, 23, 59, 0), "5.1"), QString("QX9912312359v5"));
    // A name read back gives the minute it was made in.
    QCOMPARE(Minutes(BackupDateFromName(MakeBackupBaseName(now, "5.10.12.3") + ".zip")),
             QString("2024.05.17 14:30:00"));

    // The next minute's name, for a run whose name another run has taken: over the
    // hour, the day, the month, the century's turn, and without a tag.
    QCOMPARE(BackupNameOfNextMinute("QX2405171430v5_10_12"), QString("QX2405171431v5_10_12"));
    // 2024 is a leap year, so 29 February 23:59 moves to 1 March 00:00.
    QCOMPARE(BackupNameOfNextMinute("QX2402292359v5_10_12"), QString("QX2403010000v5_10_12"));
    // 1999-12-31 23:59 moves to 2000-01-01 00:00, which the two-digit year writes as "00".
    QCOMPARE(BackupNameOfNextMinute("QX9912312359v5"), QString("QX0001010000v5"));
    QCOMPARE(BackupNameOfNextMinute("QX2405171459"), QString("QX2405171500"));
    // Month 13 cannot be read as a date, so no next minute can be made and EConvertError is
    // thrown.
    QVERIFY_THROWS_EXCEPTION(EConvertError, BackupNameOfNextMinute("QX2413171430v5"));
}

// The backup file goes beside the database, named "<base>-<database stem>.gbk". A "host:" or
// "host/port:" prefix is dropped before a drive letter or an absolute POSIX path. When no folder
// remains, as in "srv:tarlom.gdb", the bare file name is returned.
void TestBackupNames::databaseBackupFile_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server and drive") << "scan.gdb" << "srv:D:\\DATA\\scan.gdb"
                                      << "D:\\DATA\\QX2405171430v5_10_12-scan.gbk";
    QTest::newRow("drive only") << "tarlom.gdb" << "D:\\DATA\\tarlom.gdb"
                                << "D:\\DATA\\QX2405171430v5_10_12-tarlom.gbk";
    QTest::newRow("drive root") << "berlet.gdb" << "srv:C:\\berlet.gdb" << "C:\\QX2405171430v5_10_12-berlet.gbk";
    QTest::newRow("posix with port") << "qx_haszon.gdb" << "127.0.0.1/3055:/var/db/qx_haszon.gdb"
                                     << "/var/db/QX2405171430v5_10_12-qx_haszon.gbk";
    QTest::newRow("posix local") << "qxkeszpenz.gdb" << "/var/db/qxkeszpenz.gdb"
                                 << "/var/db/QX2405171430v5_10_12-qxkeszpenz.gbk";
    QTest::newRow("no drive letter") << "tarlom.gdb" << "srv:tarlom.gdb" << "QX2405171430v5_10_12-tarlom.gbk";
}

// The base name is fixed, so only the folder and the stem vary between rows.
void TestBackupNames::databaseBackupFile()
{
    QFETCH(QString, database);
    QFETCH(QString, connection);
    QFETCH(QString, expected);
    QCOMPARE(DatabaseBackupFileNameFor(database, connection, "QX2405171430v5_10_12"), expected);
}

// The display column is the tag with "_" shown as "."; without a tag it is the first eight
// characters of the file name with "_" shown as ".", e.g. "backup_v" becomes "backup.v". The
// database column maps "-x.gbk" to "x.gdb", a plain ".gbk" to "tarlom.gdb", "_Scan.gbk" to
// "scan.gdb", and anything else to "".
void TestBackupNames::readNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("date");  // "" when the name has no valid stamp
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("database");

    const QString may17 = "2024.05.17 14:30:00";
    QTest::newRow("archive") << "QX2405171430v5_10_12.zip" << may17 << "v5_10_12" << "v5.10.12" << "";
    QTest::newRow("database file") << "QX2405171430v5_10_12-tarlom.gbk" << may17 << "v5_10_12" << "v5.10.12"
                                   << "tarlom.gdb";
    QTest::newRow("drive path") << "D:\\DATA\\QX2405171430v5_10_12-scan.gbk" << may17 << "v5_10_12" << "v5.10.12"
                                << "scan.gdb";
    // Only the file name is read: the "v1_2" in the folder is not taken as a tag, and the name
    // itself has none.
    QTest::newRow("posix path, v in folder") << "/srv/v1_2/QX2405171430-qx_haszon.gbk" << may17 << ""
                                             << "QX240517" << "qx_haszon.gdb";
    QTest::newRow("short tag") << "QX2405171430v5_2_1-tarlom.gbk" << may17 << "v5_2_1" << "v5.2.1" << "tarlom.gdb";
    QTest::newRow("one-part tag") << "QX2405171430v5.zip" << may17 << "v5" << "v5" << "";
    // The "-HIBAS" mark after the tag changes neither the stamp nor the tag.
    QTest::newRow("failed archive") << "QX2612131430v5_10_12-HIBAS.zip" << "2026.12.13 14:30:00" << "v5_10_12" << "v5.10.12" << "";
    // The older forms carry no database stem: a plain ".gbk" stands for the main database and
    // "_Scan.gbk" for the scan database.
    QTest::newRow("older main form") << "QX2405171430v5_10_12.gbk" << may17 << "v5_10_12" << "v5.10.12"
                                     << "tarlom.gdb";
    QTest::newRow("older scan form") << "QX2405171430v5_10_12_Scan.gbk" << may17 << "v5_10_12" << "v5.10.12"
                                     << "scan.gdb";
    // The stamp and tag still read, but the database name is only recognised with a lower-case
    // ".gbk".
    QTest::newRow("capital extension") << "QX2405171430v5_10_12-tarlom.GBK" << may17 << "v5_10_12" << "v5.10.12"
                                       << "";
    QTest::newRow("no tag") << "QX2405171430-tarlom.gbk" << may17 << "" << "QX240517" << "tarlom.gdb";
    QTest::newRow("no tag, older scan") << "QX2405171430_Scan.gbk" << may17 << "" << "QX240517" << "scan.gdb";
    // A "v" not followed by a digit does not begin a tag, so "-vevo" stays the database stem.
    QTest::newRow("v without digits") << "QX2405171430-vevo.gbk" << may17 << "" << "QX240517" << "vevo.gdb";
    // These three rows show that the two-digit year 99 reads as 1999 and 89 reads as 2089.
    QTest::newRow("1999") << "QX9912312359v5_10_12.zip" << "1999.12.31 23:59:00" << "v5_10_12" << "v5.10.12" << "";
    QTest::newRow("2000") << "QX0001010000v5_10_12.zip" << "2000.01.01 00:00:00" << "v5_10_12" << "v5.10.12" << "";
    QTest::newRow("2089") << "QX8912312359v5_10_12.zip" << "2089.12.31 23:59:00" << "v5_10_12" << "v5.10.12" << "";
    // A stamp that is not a real date or time throws EConvertError, yet the tag is still read from
    // the rest of the name.
    QTest::newRow("month 13") << "QX2413171430v5_10_12.zip" << "" << "v5_10_12" << "v5.10.12" << "";
    QTest::newRow("30 February") << "QX2402301430v5_10_12.zip" << "" << "v5_10_12" << "v5.10.12" << "";
    QTest::newRow("hour 24") << "QX2405172430v5_10_12.zip" << "" << "v5_10_12" << "v5.10.12" << "";
    QTest::newRow("letter in stamp") << "QX24O5171430v5.zip" << "" << "v5" << "v5" << "";
    // Fewer than ten digits after "QX" (or a dot among them) is no stamp. The display falls back
    // to the first eight characters, and a ".gbk" still yields "tarlom.gdb".
    QTest::newRow("short stamp") << "QX24051714" << "" << "" << "QX240517" << "";
    QTest::newRow("nine after QX") << "QX240517143" << "" << "" << "QX240517" << "";
    QTest::newRow("dot inside stamp") << "QX240517143.gbk" << "" << "" << "QX240517" << "tarlom.gdb";
    // Without an upper-case "QX" prefix there is neither a stamp nor a tag.
    QTest::newRow("no QX") << "backup_v5_1.zip" << "" << "" << "backup.v" << "";
    QTest::newRow("lower-case qx") << "qx2405171430v5_10_12.zip" << "" << "" << "qx240517" << "";
    QTest::newRow("empty") << "" << "" << "" << "" << "";
}

// An empty expected date means the row expects EConvertError. The other three readers are expected
// to return a value for every row, even one whose stamp is unreadable.
void TestBackupNames::readNames()
{
    QFETCH(QString, name);
    QFETCH(QString, date);
    QFETCH(QString, tag);
    QFETCH(QString, display);
    QFETCH(QString, database);

    if (date.isEmpty())
        QVERIFY_THROWS_EXCEPTION(EConvertError, BackupDateFromName(name));
    else
        QCOMPARE(Minutes(BackupDateFromName(name)), date);
    QCOMPARE(BackupTagFromName(name), tag);
    QCOMPARE(BackupVersionFromName(name), display);
    QCOMPARE(DatabaseNameFromBackupFile(name), database);
}

// FailedArchiveName puts "-HIBAS" before a ".zip" extension and keeps that extension's case. A
// name already marked, in any case, and any name that is not a ".zip" are returned unchanged.
// ArchiveBackupName strips the folder, the extension and the mark, but returns a name that is not
// a ".zip" as given.
void TestBackupNames::failedArchives_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("failedName");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("backupName");
    QTest::newRow("archive") << "QX2612131430v5_10_12.zip" << "QX2612131430v5_10_12-HIBAS.zip" << false << "QX2612131430v5_10_12";
    QTest::newRow("failed already") << "QX2612131430v5_10_12-HIBAS.zip" << "QX2612131430v5_10_12-HIBAS.zip" << true
                                    << "QX2612131430v5_10_12";
    QTest::newRow("path, capital extension") << "/srv/mentések/QX2612131430v5.ZIP" << "/srv/mentések/QX2612131430v5-HIBAS.ZIP" << false
                                             << "QX2612131430v5";
    QTest::newRow("drive path, failed") << "D:\\Backup\\QX2612131430v5-hibas.zip" << "D:\\Backup\\QX2612131430v5-hibas.zip" << true
                                        << "QX2612131430v5";
    QTest::newRow("no archive") << "QX2612131430v5_10_12-tarlom.gbk" << "QX2612131430v5_10_12-tarlom.gbk" << false
                                << "QX2612131430v5_10_12-tarlom.gbk";
}

void TestBackupNames::failedArchives()
{
    QFETCH(QString, archive);
    QFETCH(QString, failedName);
    QFETCH(bool, failed);
    QFETCH(QString, backupName);
    QCOMPARE(FailedArchiveName(archive), failedName);
    QCOMPARE(IsFailedArchiveName(archive), failed);
    // Marking any ".zip" name must give a name that is recognised as marked, whether or not it was
    // marked before.
    QVERIFY(IsFailedArchiveName(FailedArchiveName(archive)) || !archive.endsWith(".zip", Qt::CaseInsensitive));
    QCOMPARE(ArchiveBackupName(archive), backupName);
    // Marking never changes the backup name read from the archive.
    QCOMPARE(ArchiveBackupName(FailedArchiveName(archive)), backupName);
}

// Each entry that reads as a database backup becomes its database name followed by CRLF, and other
// entries are skipped. No match, or no entries, gives an empty string.
void TestBackupNames::databaseNamesFromEntries()
{
    QCOMPARE(DatabaseNamesFromEntries({"readme.txt", "QX2405171430v5_10_12-tarlom.gbk"}), QString("tarlom.gdb\r\n"));
    QCOMPARE(DatabaseNamesFromEntries({}), QString());
    QCOMPARE(DatabaseNamesFromEntries({"tarlom.reg", "avconfig_1.ini"}), QString());
    // The entry in a subfolder is still recognised. The ".GBK" entry is skipped, as in readNames.
    // The plain ".gbk" gives "tarlom.gdb".
    QCOMPARE(DatabaseNamesFromEntries({"QX2405171430v5_10_12-qx_haszon.gbk", "sub/QX2405171430v5_10_12_Scan.gbk",
                                       "QX2405171430v5_10_12-berlet.GBK", "QX2405171430v5_10_12.gbk"}),
             QString("qx_haszon.gdb\r\nscan.gdb\r\ntarlom.gdb\r\n"));
}

// The rows expect a backup to be compatible only when its tag equals, exactly and not as a prefix,
// the tag the given version produces. The fourth part is ignored, and the "-HIBAS" mark or a
// folder does not matter. An untagged backup fails against a version, while an empty version
// accepts every name.
void TestBackupNames::compatibility_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("same version") << "QX2405171430v5_10_12.zip" << "5.10.12.3" << true;
    QTest::newRow("failed archive") << "QX2405171430v5_10_12-HIBAS.zip" << "5.10.12.3" << true;
    QTest::newRow("build number ignored") << "D:\\DATA\\QX2405171430v5_10_12-scan.gbk" << "5.10.12.9" << true;
    QTest::newRow("short tag") << "QX2405171430v5_2_1-tarlom.gbk" << "5.2.1.0" << true;
    QTest::newRow("two-digit major") << "QX2405171430v1_2_3-tarlom.gbk" << "10.2.3.4" << true;
    QTest::newRow("older scan form") << "QX2405171430v5_10_12_Scan.gbk" << "5.10.12.3" << true;
    QTest::newRow("other release") << "QX2405171430v5_10_13.zip" << "5.10.12.3" << false;
    QTest::newRow("tag is a prefix") << "QX2405171430v5_10_1-tarlom.gbk" << "5.10.12.3" << false;
    QTest::newRow("tag is longer") << "QX2405171430v5_10_12.zip" << "5.10.1.3" << false;
    QTest::newRow("backup without tag") << "QX2405171430-tarlom.gbk" << "5.10.12.3" << false;
    QTest::newRow("empty version, tagged") << "QX2405171430v5_10_12.zip" << "" << true;
    QTest::newRow("empty version, untagged") << "QX2405171430.zip" << "" << true;
}

void TestBackupNames::compatibility()
{
    QFETCH(QString, sample);
    QFETCH(QString, version);
    QFETCH(bool, compatible);
    QCOMPARE(IsBackupNameCompatible(sample, version), compatible);
}

// Round trip: a name made for a version, with each suffix a run writes and inside a folder path,
// must pass the compatibility check for that same version. The versions include some with fewer
// than four parts.
void TestBackupNames::freshBackupIsCompatible()
{
    const TDateTime now = EncodeDateTime(2024, 5, 17, 14, 30, 0);
    for (const QString version : {"5.10.12.3", "5.2.1.0", "10.2.3.4", "5.1", "7", "12.34.56.78"}) {
        const QString base = MakeBackupBaseName(now, version);
        for (const QString suffix : {".zip", "-tarlom.gbk", "-qx_haszon.gbk", ".gbk", "_Scan.gbk"})
            QVERIFY2(IsBackupNameCompatible("/srv/backup/" + base + suffix, version), qPrintable(base + suffix));
    }
}

// Each program entry is "file name=fixture": the fixture from tests/fixtures is copied into the
// folder under that name. The rows expect a non-empty second argument to win. Otherwise the
// version is read from tarlom.exe, whose name matches in any case, or from roz.exe. When
// tarlom.exe is present but yields no version, roz.exe is not consulted.
void TestBackupNames::productVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("programs");  // file name = fixture
    QTest::addColumn<QString>("expected");
    const QString versioned = "tarlom-5.10.12.3.exe";
    QTest::newRow("argument wins") << QStringList{"42", "5.2.1.0", "CreateBackup"}
                                   << QStringList{"tarlom.exe=" + versioned} << "5.2.1.0";
    QTest::newRow("tarlom.exe") << QStringList{"42"} << QStringList{"tarlom.exe=" + versioned} << "5.10.12.3";
    QTest::newRow("empty argument") << QStringList{"42", ""} << QStringList{"tarlom.exe=" + versioned}
                                    << "5.10.12.3";
    QTest::newRow("any case") << QStringList{} << QStringList{"Tarlom.EXE=" + versioned} << "5.10.12.3";
    QTest::newRow("roz.exe") << QStringList{} << QStringList{"roz.exe=" + versioned} << "5.10.12.3";
    QTest::newRow("tarlom.exe without version")
        << QStringList{} << QStringList{"tarlom.exe=no-version.exe", "roz.exe=" + versioned} << "";
    QTest::newRow("English table only") << QStringList{} << QStringList{"tarlom.exe=english-only.exe"} << "";
    QTest::newRow("no program") << QStringList{"42"} << QStringList{} << "";
}

// The folder is passed with a trailing "/", since the code appends file names to it.
void TestBackupNames::productVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, programs);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& program : programs) {
        const QStringList parts = program.split('=');
        // QFile::copy will not write onto an existing file, and each row starts from a fresh
        // temporary folder.
        QVERIFY(QFile::copy(QStringLiteral(QX_SOURCE_DIR "/tests/fixtures/") + parts.at(1), dir.filePath(parts.at(0))));
    }
    QCOMPARE(ProductVersionFrom(arguments, dir.path() + '/'), expected);
}

// The names cover each case that is rejected: lower-case "qx", an extra ".bak", a letter before
// "QX", no stamp, month 13, and a non-backup file. The folder named like an archive must not be
// listed either.
void TestBackupNames::listBackups()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"QX2405181200v5_10_12.zip", "QX2405171430v5_10_12-tarlom.gbk", "QX2405171430v5_10_12.zip",
                             "QX2405181300v5_10_12-HIBAS.zip",
                             "qx2405161000v5_10_12.zip", "QX2405171430v5_10_12-scan.GBK", "readme.txt",
                             "QX2405171430v5_10_12.zip.bak", "aQX2405171430.zip", "tarlom.gdb", "QX2413171430v5_10_12-scan.gbk",
                             "QXmentes.gbk"})
        Touch(dir.filePath(name));
    QVERIFY(QDir(dir.path()).mkdir("QX2405191200v5_10_12.zip"));

    // The search ignores case, but a name without a readable stamp (month 13, no stamp,
    // "qx" in lower case) is left out: one stray file must not hide the others.
    const QStringList expected{"QX2405171430v5_10_12-scan.GBK", "QX2405171430v5_10_12-tarlom.gbk",
                               "QX2405171430v5_10_12.zip", "QX2405181200v5_10_12.zip", "QX2405181300v5_10_12-HIBAS.zip"};
    // The initial entry checks that ListBackups replaces the list rather than appending to it. The
    // expected order is by name.
    QStringList list{"left over"};
    ListBackups(dir.path(), list);
    QCOMPARE(list, expected);
    // A trailing "/" on the folder gives the same result.
    ListBackups(dir.path() + '/', list);
    QCOMPARE(list, expected);

    // ListFiles appends, in the file system's order.
    list = QStringList{"kept"};
    // The upper-case pattern still matches "readme.txt", and the earlier entry is kept.
    ListFiles(dir.path(), "*.TXT", list);
    QCOMPARE(list, (QStringList{"kept", "readme.txt"}));

    // A missing folder leaves an empty list and throws nothing.
    ListBackups(dir.filePath("missing"), list);
    QCOMPARE(list, QStringList());
}

// Given one file of a run, ListBackupSet lists the full paths of the ".gbk" files in that folder
// with the same stamp and exactly the same tag, in both the newer and the older naming forms. The
// "others" list covers another tag, a tag that is a prefix, the next minute, the archive, an
// untagged name and a bare name.
void TestBackupNames::listBackupSet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList ofRun{"QX2405171430v5_10_12-tarlom.gbk", "QX2405171430v5_10_12-scan.gbk",
                            "QX2405171430v5_10_12.gbk", "QX2405171430v5_10_12_Scan.gbk"};
    const QStringList others{"QX2405171430v5_10_13-tarlom.gbk", "QX2405171430v5_10_1-tarlom.gbk",
                             "QX2405171431v5_10_12-tarlom.gbk", "QX2405171430v5_10_12.zip",
                             "QX2405171430-berlet.gbk", "tarlom.gbk"};
    for (const QString& name : ofRun + others)
        Touch(dir.filePath(name));

    // The results are folder plus name, so the expected paths are built the same way.
    const QString folder = dir.path() + '/';
    QStringList expected;
    for (const QString& name : ofRun)
        expected.append(folder + name);

    QStringList list{"left over"};
    ListBackupSet(folder + "QX2405171430v5_10_12-scan.gbk", list);
    QCOMPARE(Sorted(list), Sorted(expected));
    // Starting from an older-form name finds the same set.
    ListBackupSet(folder + "QX2405171430v5_10_12_Scan.gbk", list);
    QCOMPARE(Sorted(list), Sorted(expected));

    // The given name's own stamp must read, or EConvertError is thrown.
    QVERIFY_THROWS_EXCEPTION(EConvertError, ListBackupSet(folder + "QX2413171430v5_10_12-scan.gbk", list));
    // A file beside them whose stamp does not read is no part of the run.
    Touch(dir.filePath("QX2413171430v5_10_12-tarlom.gbk"));
    ListBackupSet(folder + "QX2405171430v5_10_12-scan.gbk", list);
    QCOMPARE(Sorted(list), Sorted(expected));
}

QTEST_GUILESS_MAIN(TestBackupNames)
#include "TestBackupNames.moc"
