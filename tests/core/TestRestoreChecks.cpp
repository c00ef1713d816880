// What a restore checks before it shuts anything down (duplicate entries, room on the
// disk), where it unpacks, and the permissions of what it writes beside the databases.

#include "platform/DurableFile.h"
#include "platform/Zip.h"
#include "support/RestoreChecks.h"
#include "support/RunJournal.h"
#include "support/TestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The return value of ::stat is not checked, so a path that cannot be read yields the zero-filled
// struct, and the mode, uid and gid comparisons below then fail on zeros.
struct stat StatOf(const QString& path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Keeps the permission bits together with the setuid, setgid and sticky bits, and drops the
// file-type bits. For example, a directory with st_mode 040700 gives 0700, and a setgid directory
// with mode 0750 gives 02750, which is the value compared against S_ISGID | 0750.
unsigned ModeOf(const QString& path)
{
    return StatOf(path).st_mode & 07777;
}

// A user and a group that are not this process's: "nobody" and "nogroup" on Debian.
bool OtherOwner(uid_t& uid, gid_t& gid)
{
    const passwd* user = ::getpwnam("nobody");
    const group* grp = ::getgrnam("nogroup");
    // If either name is missing from the user or group database, this returns false and leaves uid
    // and gid as the caller set them. They are written only when both lookups succeed.
    if (user == nullptr || grp == nullptr)
        return false;
    uid = user->pw_uid;
    gid = grp->gr_gid;
    return true;
}

// Sets the process umask for the lifetime of one block and restores the previous mask in the
// destructor. Files created inside the block get the test's mask, and later tests see the original
// one. Copying is deleted so that the saved mask is restored exactly once.
class TUmask {
public:
    explicit TUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ~TUmask() { ::umask(m_saved); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t m_saved;
};

}  // namespace

class TestRestoreChecks : public QObject {
    Q_OBJECT

private:
    // All tests create their files under this one folder through File, so each test uses its own
    // subfolder name, such as data/, served/ or perm/.
    QTemporaryDir m_dir;

    QString File(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Every other test builds paths inside m_dir, so a failure here stops the run before any of
    // them starts.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row is a list of archive entries. An empty database column means the list must be
    // accepted. Otherwise the named database's two conflicting entries must appear in the message
    // in the given order. The rows show that a bare name and the -tarlom form both give
    // tarlom.gdb, that _Scan and -scan both give scan.gdb, that folder prefixes with either slash
    // are ignored, and that letter case does not tell two names apart.
    void distinctDatabases_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("database");  // empty: accepted
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("one of each") << QStringList{"QX2405171430v5_10_12-tarlom.gbk", "QX2405171430v5_10_12-scan.gbk",
                                                    "tarlom.reg", "avconfig_1.ini"}
                                     << QString() << QString() << QString();
        QTest::newRow("both name forms of the main database")
            << QStringList{"QX2405171430v5_10_12.gbk", "QX2405171430v5_10_12-scan.gbk", "QX2405171430v5_10_12-tarlom.gbk"}
            << "tarlom.gdb" << "QX2405171430v5_10_12.gbk" << "QX2405171430v5_10_12-tarlom.gbk";
        QTest::newRow("both name forms of scan")
            << QStringList{"QX2405171430v5_10_12_Scan.gbk", "QX2405171430v5_10_12-scan.gbk"} << "scan.gdb"
            << "QX2405171430v5_10_12_Scan.gbk" << "QX2405171430v5_10_12-scan.gbk";
        QTest::newRow("two folders, one name")
            << QStringList{"a/QX2405171430v5_10_12-berlet.gbk", "b\\QX2405171431v5_10_12-berlet.gbk"} << "berlet.gdb"
            << "a/QX2405171430v5_10_12-berlet.gbk" << "b\\QX2405171431v5_10_12-berlet.gbk";
        QTest::newRow("letter case") << QStringList{"QX2405171430v5_10_12-BERLET.gbk", "QX2405171430v5_10_12-berlet.gbk"}
                                     << "berlet.gdb" << "QX2405171430v5_10_12-BERLET.gbk" << "QX2405171430v5_10_12-berlet.gbk";
    }

    void distinctDatabases()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, database);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Rows that must be accepted end here; the rest must throw.
        if (database.isEmpty()) {
            QVERIFY_THROWS_NO_EXCEPTION(CheckDistinctDatabases(entries));
            return;
        }
        try {
            // If the call returns normally, the QFAIL below fails the row. An exception of any
            // other type is not caught here, so it fails the row as well.
            CheckDistinctDatabases(entries);
            QFAIL("accepted");
        } catch (const ERestoreRefused& error) {
            // The match is exact, including the "\r" between the two sentences and the argument
            // order of database, first and second.
            QCOMPARE(error.Message(), QStringLiteral("A mentésben a(z) %1 adatbázisnak két mentése is van: %2 és %3.\r"
                                                     "Nem dönthető el, melyik a valódi, ezért a visszaállítás nem indul el.")
                                          .arg(database, first, second));
        }
    }

    // The rows cover a drive letter, a server part before the colon, both kinds of separator and a
    // name with no folder. The name keeps its case, so "D:\\DATA\\TARLOM.GDB" gives "TARLOM.GDB".
    void sourceFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("Windows server") << "D:\\DATA\\TARLOM.GDB" << "TARLOM.GDB";
        QTest::newRow("Windows, with server part") << "srv:D:\\QX\\berlet.gdb" << "berlet.gdb";
        QTest::newRow("Linux server") << "/srv/data/scan.gdb" << "scan.gdb";
        QTest::newRow("Linux, with server part") << "127.0.0.1/3050:/var/db/tarlom.gdb" << "tarlom.gdb";
        QTest::newRow("bare name") << "qx_haszon.gdb" << "qx_haszon.gdb";
    }

    void sourceFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(SourceFileName(path), name);
    }

    // The free room is what this process may write: a little less than it is fits, a
    // little more does not, and the message gives both sizes.
    void roomForRestore()
    {
        const qint64 available = QStorageInfo(m_dir.path()).bytesAvailable();
        // More than 64 MiB must be free so that available minus 32 MiB is a positive size that has
        // to fit. With 10 GiB free, for example, the test asks for 10 GiB minus 32 MiB.
        QVERIFY(available > 64 * 1024 * 1024);
        QVERIFY_THROWS_NO_EXCEPTION(CheckRoomForRestore(m_dir.path(), available - 32 * 1024 * 1024));
        // This is 256 MiB beyond the free space, so the request must be refused even if some space
        // is freed while the test runs.
        const qint64 needed = available + 256 * 1024 * 1024;
        try {
            CheckRoomForRestore(m_dir.path(), needed);
            QFAIL("a restore that does not fit was let through");
        } catch (const ERestoreRefused& error) {
            QVERIFY2(error.Message().contains(m_dir.path()), qPrintable(error.Message()));
            // The needed size must be quoted exactly as SizeText formats it.
            QVERIFY2(error.Message().contains(QStringLiteral("kb. ") + SizeText(needed) + QStringLiteral(" kellene")),
                     qPrintable(error.Message()));
            // Only the first two characters of the free size are compared, because free space can
            // change between this measurement and the one inside CheckRoomForRestore.
            QVERIFY2(error.Message().contains(SizeText(available).left(2)), qPrintable(error.Message()));
        }
        // A folder that does not exist raises EInOutError instead of ERestoreRefused.
        QVERIFY_THROWS_EXCEPTION(EInOutError, CheckRoomForRestore(File(QStringLiteral("nincs")), 1));
        // 1536 MiB is shown with one decimal and a decimal comma. 820 MiB plus one byte still
        // shows as "820 MB", so a remainder below one unit is not shown.
        QCOMPARE(SizeText(1536LL * 1024 * 1024), QStringLiteral("1,5 GB"));
        QCOMPARE(SizeText(820LL * 1024 * 1024 + 1), QStringLiteral("820 MB"));
        QCOMPARE(SizeText(100LL * 1024 * 1024), QStringLiteral("100 MB"));
        // The estimate doubles the size and adds kRestoreSizeReserve, so 100 MiB gives 200 MiB
        // plus the reserve.
        QCOMPARE(EstimateRestoredSize(100LL * 1024 * 1024), 200LL * 1024 * 1024 + kRestoreSizeReserve);
    }

    // What unpacking an archive writes, before it is unpacked.
    void archiveEntriesSize()
    {
        // The trailing slash lets file names be appended directly to this string.
        const QString source = File(QStringLiteral("src/"));
        QVERIFY(TestKit::WriteFile(source + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"), QByteArray(300000, 'a')));
        QVERIFY(TestKit::WriteFile(source + QStringLiteral("QX2405171430v5_10_12-scan.GBK"), QByteArray(70000, 'b')));
        QVERIFY(TestKit::WriteFile(source + QStringLiteral("tarlom.reg"), QByteArray(5000, 'c')));
        const QString archive = File(QStringLiteral("QX2405171430v5_10_12.zip"));
        QVERIFY_THROWS_NO_EXCEPTION(ZipCreate(archive, {source + QStringLiteral("*")}));
        // The pattern also matches the .GBK entry, so matching ignores case: 300000 + 70000 =
        // 370000. An empty pattern counts every entry and adds the 5000-byte reg file, giving
        // 375000.
        QCOMPARE(ArchiveEntriesSize(archive, QStringLiteral("*.gbk")), 370000);
        QCOMPARE(ArchiveEntriesSize(archive, QString()), 375000);
        // A file that is not a zip archive raises EInOutError.
        QVERIFY_THROWS_EXCEPTION(EInOutError, ArchiveEntriesSize(source + QStringLiteral("tarlom.reg"), QStringLiteral("*.gbk")));
    }

    // Databases of this process's own user: a folder no one else can read, made new
    // each time beside them, with the archive's files in it, gone afterwards.
    void unpackFolderOfOwnDatabases()
    {
        const QString data = File(QStringLiteral("data/"));
        const QString database = data + QStringLiteral("tarlom.gdb");
        QVERIFY(TestKit::WriteFile(database, QByteArray("adatbázis")));
        const QString operatorFile = data + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk");
        QVERIFY(TestKit::WriteFile(operatorFile, QByteArray("a kezelő saját fájlja")));
        const QString archive = File(QStringLiteral("QX2405171430v5_10_12.zip"));
        QVERIFY(TestKit::WriteFile(File(QStringLiteral("pack/QX2405171430v5_10_12-tarlom.gbk")), QByteArray(1000, 'x')));
        QVERIFY_THROWS_NO_EXCEPTION(ZipCreate(archive, {File(QStringLiteral("pack/QX2405171430v5_10_12-tarlom.gbk"))}));

        // Holds the first folder's path beyond its scope, so the test can check that leaving the
        // scope removed it.
        QString kept;
        {
            TUnpackFolder first(data, database);
            // Two folders made for the same database must get different paths, so one run's
            // unpacked files never mix with another's.
            TUnpackFolder second(data, database);
            QVERIFY(first.Path() != second.Path());
            QVERIFY(first.Path().startsWith(data + kUnpackFolderPrefix));
            QVERIFY(IsRemovableLeftoverFolder(first.Path()));
            // For a database owned by this process's user, the folder is 0700, so nothing unpacked
            // into it is readable by anyone else.
            QCOMPARE(ModeOf(first.Path()), 0700u);
            // Only the *.gbk entries are extracted, and they come back as full paths inside the
            // folder.
            const QStringList unpacked = ZipExtract(archive, first.Path(), QStringLiteral("*.gbk"));
            QCOMPARE(unpacked, QStringList{first.Path() + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk")});
            QVERIFY(IsRemovableLeftoverFile(unpacked.front()));
            QVERIFY_THROWS_NO_EXCEPTION(first.ShareWithServer(unpacked));
            // The operator's file of the same name in data/ keeps its content, because extracting
            // and sharing touch only the copy inside the folder.
            QCOMPARE(TestKit::ReadAll(operatorFile), QByteArray("a kezelő saját fájlja"));
            // Once Remove has deleted the folder, second's destructor runs at the end of the scope
            // on a folder that is already gone, without failing the test.
            QVERIFY_THROWS_NO_EXCEPTION(second.Remove());
            QVERIFY(!QFileInfo::exists(second.Path()));
            kept = first.Path();
        }
        QVERIFY(!QFileInfo::exists(kept));
        // Only the two files written here remain in data/, hidden entries included, so no unpack
        // folder or file is left behind.
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"), QStringLiteral("tarlom.gdb")}));
        // A data folder that does not exist makes the constructor throw EInOutError.
        QVERIFY_THROWS_EXCEPTION(EInOutError, TUnpackFolder(File(QStringLiteral("nincs")), database));
    }

    // Databases of the server's own user: the server reads the unpacked files through
    // the databases' group; others still cannot.
    void unpackFolderReadByTheServer()
    {
        uid_t uid = 0;
        gid_t gid = 0;
        // Changing a file's owner to another user needs root, and the other user and group must
        // exist; otherwise the test is skipped.
        if (::geteuid() != 0 || !OtherOwner(uid, gid))
            QSKIP("giving a file another owner takes the administrator (tools/run-tests.sh runs as root)");
        const QString data = File(QStringLiteral("served/"));
        const QString database = data + QStringLiteral("tarlom.gdb");
        QVERIFY(TestKit::WriteFile(database, QByteArray("adatbázis")));
        // The database now belongs to another user and group, so TUnpackFolder must take the
        // branch that lets the server read.
        QCOMPARE(::chown(QFile::encodeName(database).constData(), uid, gid), 0);
        TUnpackFolder folder(data, database);
        QCOMPARE(StatOf(folder.Path()).st_gid, gid);
        // The folder takes the database's group and the mode S_ISGID | 0750. The setgid bit makes
        // files created inside inherit that group, which may read and enter the folder, while
        // others may not.
        QCOMPARE(ModeOf(folder.Path()), unsigned(S_ISGID | 0750));
        const QString unpacked = folder.Path() + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk");
        {
            // A umask of 077 creates the file as 0600, so the test can see ShareWithServer widen
            // it.
            TUmask privateFiles(077);
            QVERIFY(TestKit::WriteFile(unpacked, QByteArray(100, 'x')));
        }
        QCOMPARE(ModeOf(unpacked), 0600u);
        QVERIFY_THROWS_NO_EXCEPTION(folder.ShareWithServer({unpacked}));
        // Only group read is added (0640), and the group is the database's, inherited through the
        // setgid folder.
        QCOMPARE(ModeOf(unpacked), 0640u);
        QCOMPARE(StatOf(unpacked).st_gid, gid);
    }

    // What is written durably after a database (a safety copy, a temporary restore
    // file, the way back) gets the database's mode and owner, whatever the umask, and
    // is never readable by others.
    void permissionsOfTheDatabase_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("copy");
        QTest::newRow("written, umask 022") << 022 << false;
        QTest::newRow("written, umask 000") << 0 << false;
        // A umask of 022 would remove group write from a newly created file, and 000 removes
        // nothing. Both rows must still end at exactly 0660, so the mode must come from the
        // database and not from the umask.
        QTest::newRow("copied, umask 000") << 0 << true;
    }

    void permissionsOfTheDatabase()
    {
        QFETCH(int, umask);
        QFETCH(bool, copy);
        const QString database = File(QStringLiteral("perm/berlet.gdb"));
        QVERIFY(TestKit::WriteFile(database, QByteArray("adatbázis")));
        // Group write is set so that a result made by the umask alone would show up as a mismatch.
        QCOMPARE(::chmod(QFile::encodeName(database).constData(), 0660), 0);
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        // As root, with the other user available, the database gets that owner and the target must
        // follow it. Otherwise uid and gid stay this process's own.
        const bool otherOwner = ::geteuid() == 0 && OtherOwner(uid, gid);
        if (otherOwner)
            QCOMPARE(::chown(QFile::encodeName(database).constData(), uid, gid), 0);

        const QString target = File(QStringLiteral("perm/OLD_QX2405171430v5_10_12-berlet.gdb"));
        // Removes the previous row's target, so each row's file is created anew by the call under
        // test.
        QFile::remove(target);
        {
            // The mask covers only the write or the copy and is restored before the checks.
            TUmask mask(static_cast<mode_t>(umask));
            if (copy)
                QVERIFY_THROWS_NO_EXCEPTION(CopyFileDurably(database, target, false, TFilePermissions{database, std::nullopt}));
            else
                QVERIFY_THROWS_NO_EXCEPTION(WriteFileDurably(target, QByteArray("másolat"), TFilePermissions{database, std::nullopt}));
        }
        QCOMPARE(ModeOf(target), 0660u);
        QCOMPARE(StatOf(target).st_uid, uid);
        QCOMPARE(StatOf(target).st_gid, gid);

        // A file the server made with its own mode takes the database's afterwards.
        const QString restored = TemporaryRestorePath(database);
        QVERIFY(TestKit::WriteFile(restored, QByteArray("új")));
        // This mode drops group write and adds read for others, so CopyPermissions has both to
        // change.
        QCOMPARE(::chmod(QFile::encodeName(restored).constData(), 0644), 0);
        QVERIFY_THROWS_NO_EXCEPTION(CopyPermissions(database, restored));
        QCOMPARE(ModeOf(restored), 0660u);
        QCOMPARE(StatOf(restored).st_uid, uid);
    }
};

QTEST_GUILESS_MAIN(TestRestoreChecks)
#include "TestRestoreChecks.moc"
