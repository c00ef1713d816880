// A restore takes only a backup made from the database it replaces: the source named in
// real backup files (the embedded engine's backup service), compared by file name.

#include "platform/firebird/IBClient.h"
#include "platform/firebird/IBServices.h"
#include "support/FbTestEnv.h"
#include "support/RestoreChecks.h"
#include "support/TestKit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace FbTestEnv;

class TestBackupSource : public QObject {
    Q_OBJECT

private:
    // Temporary folder holding the embedded engine's root ("fb"), the two databases ("data") and
    // the three backups ("archive"); every path in the test lies inside it, so the expected
    // messages can be built from the same paths.
    QTemporaryDir m_dir;
    // Backup of tarlom made from tarlom itself, under a name ending in "-tarlom.gbk"; the accepted
    // case.
    QString m_tarlomBackup;
    QString m_berletBackup;  // a backup of berlet under the main database's backup name
    QString m_windowsBackup; // the main database's backup as a Windows server names it

    // Maps a name relative to the temporary folder to a full path.
    QString File(const QString& name) const { return m_dir.filePath(name); }

    // Runs the engine's backup service over the local protocol with the administrator's parameters
    // and waits for it to finish; a failure reaches the caller as an exception, which the callers
    // check with QVERIFY_THROWS_NO_EXCEPTION.
    void BackUp(const QString& database, const QString& backupFile)
    {
        TIBBackupService backup;
        backup.Protocol = TProtocol::Local;
        backup.ServerName = QStringLiteral("Localhost");
        backup.Params = AdminParams();
        backup.DatabaseName = database;
        backup.BackupFile = QStringList{backupFile};
        backup.RunToEnd({});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Must run before any database work, so the embedded engine uses a root inside the
        // temporary folder; a non-empty return is the reason it failed.
        const QString failure = UseEmbeddedRoot(File(QStringLiteral("fb")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Standard input now comes from /dev/null, so any read from it gets end of file at once.
        QVERIFY(std::freopen("/dev/null", "r", stdin) != nullptr);

        const QString tarlom = File(QStringLiteral("data/tarlom.gdb"));
        const QString berlet = File(QStringLiteral("data/berlet.gdb"));
        QVERIFY(QDir().mkpath(File(QStringLiteral("data"))));
        QVERIFY(QDir().mkpath(File(QStringLiteral("archive"))));
        // Both databases get the same schema and rows, so the only thing that tells their backups
        // apart is the source name in the header.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(tarlom, ProductSchema(), ProductRows()));
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(berlet, ProductSchema(), ProductRows()));
        m_tarlomBackup = File(QStringLiteral("archive/QX2405171430v5_10_12-tarlom.gbk"));
        // The berlet backup is stored under a name ending in "-tarlom.gbk", so its file name says
        // nothing about its source.
        m_berletBackup = File(QStringLiteral("archive/QX2405171431v5_10_12-tarlom.gbk"));
        QVERIFY_THROWS_NO_EXCEPTION(BackUp(tarlom, m_tarlomBackup));
        QVERIFY_THROWS_NO_EXCEPTION(BackUp(berlet, m_berletBackup));

        // The header's name attribute (tag 7, length, name) as a Windows server writes it.
        QByteArray bytes = TestKit::ReadAll(m_tarlomBackup);
        const QByteArray name = QFile::encodeName(tarlom);
        // Searches for the tag byte, a one-byte length and the encoded path, in that order.
        const qsizetype at = bytes.indexOf(QByteArray(1, '\x07') + char(name.size()) + name);
        // The attribute must lie in the header near the start of the file, not at its very first
        // byte.
        QVERIFY(at > 0 && at < 64);
        const QByteArray windows("D:\\DATA\\TARLOM.GDB");
        // Replaces the tag, the length and the old name, which together take 2 + name.size()
        // bytes, with the same record for the 18-character Windows path; the rest of the file is
        // unchanged.
        bytes.replace(at, 2 + name.size(), QByteArray(1, '\x07') + char(windows.size()) + windows);
        m_windowsBackup = File(QStringLiteral("archive/QX2405171432v5_10_12-tarlom.gbk"));
        QVERIFY(TestKit::WriteFile(m_windowsBackup, bytes));
    }

    void cleanupTestCase() { ShutdownIBClient(); }

    void backupSource_data()
    {
        QTest::addColumn<QString>("backup");  // "tarlom", "berlet", "windows", or a file name of the folder
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("refusal");  // a part of the message; empty: accepted
        QTest::newRow("its own database") << "tarlom" << "tarlom.gdb" << QString();
        // Letter case does not count when the names are compared.
        QTest::newRow("other letter case") << "tarlom" << "TARLOM.GDB" << QString();
        // Only the file name is compared, so the folder part of the path is ignored.
        QTest::newRow("named by a Windows path") << "tarlom" << "D:\\DATA\\tarlom.gdb" << QString();
        // The header's path ends in TARLOM.GDB, which matches tarlom.gdb because letter case does
        // not count.
        QTest::newRow("from a Windows server") << "windows" << "tarlom.gdb" << QString();
        QTest::newRow("another database under its name")
            << "berlet" << "tarlom.gdb" << "nem a(z) tarlom.gdb adatbázisról készült, hanem erről: ";
        QTest::newRow("from a Windows server, another database")
            << "windows" << "berlet.gdb" << "nem a(z) berlet.gdb adatbázisról készült, hanem erről: D:\\DATA\\TARLOM.GDB.";
        // A database file fails the same way as a missing file: neither reads as a backup.
        QTest::newRow("a database, no backup") << "data/tarlom.gdb" << "tarlom.gdb" << "nem olvasható adatbázismentésként";
        QTest::newRow("no file") << "archive/nincs.gbk" << "tarlom.gdb" << "nem olvasható adatbázismentésként";
    }

    void backupSource()
    {
        QFETCH(QString, backup);
        QFETCH(QString, database);
        QFETCH(QString, refusal);
        // "tarlom", "berlet" and "windows" select the prepared backups; any other value is a path
        // inside the temporary folder.
        const QString file = backup == QLatin1String("tarlom")    ? m_tarlomBackup
                             : backup == QLatin1String("berlet")  ? m_berletBackup
                             : backup == QLatin1String("windows") ? m_windowsBackup
                                                                  : File(backup);
        if (refusal.isEmpty()) {
            QVERIFY_THROWS_NO_EXCEPTION(CheckBackupSource(file, database));
            return;
        }
        try {
            CheckBackupSource(file, database);
            // Reached only when CheckBackupSource returned without an exception.
            QFAIL("a backup of another database was taken");
        } catch (const ERestoreRefused& error) {
            QVERIFY2(error.Message().contains(refusal), qPrintable(error.Message()));
            // Every refusal must name the backup file it rejected.
            QVERIFY2(error.Message().contains(file), qPrintable(error.Message()));
            // For berlet, the message must also give the source read from the header: the full
            // path of data/berlet.gdb.
            if (backup == QLatin1String("berlet"))
                QVERIFY2(error.Message().contains(File(QStringLiteral("data/berlet.gdb"))), qPrintable(error.Message()));
        }
    }
};

// Runs the slots from a main function that needs no GUI.
QTEST_GUILESS_MAIN(TestBackupSource)
#include "TestBackupSource.moc"
