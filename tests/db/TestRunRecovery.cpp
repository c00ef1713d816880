// Finishing a run that was cut off, on real databases of the embedded engine (no server
// on this machine): each database ends online and the set all old or all new, the
// temporary files and the flag go, and the journal goes only when all of it succeeded.

#include "platform/DurableFile.h"
#include "platform/Host.h"
#include "platform/firebird/IBClient.h"
#include "platform/firebird/IBServices.h"
#include "support/FbTestEnv.h"
#include "support/RestoreChecks.h"
#include "support/RestoreFlag.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "wizard/core/RunRecovery.h"
#include "wizard/core/ServerDatabases.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace FbTestEnv;
using RestoreKit::HasLaterRow;
using RestoreKit::Installation;
using RestoreKit::ShutdownMode;
using S = TJournalStep;

namespace {

const QStringList kNames = {QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb"), QStringLiteral("berlet.gdb")};
const QString kSafetyPrefix = QStringLiteral("OLD_QX2405171430v5_10_12-");

TServiceAccess Local()
{
    return TServiceAccess{TProtocol::Local, QStringLiteral("Localhost"), AdminParams()};
}

void ShutDown(const QString& path, bool singleUser = false)
{
    TIBConfigService config;
    Local().ApplyTo(config);
    ShutDownDatabase(config, path, singleUser);
}

void RestoreLocal(const QString& backup, const QString& target)
{
    TIBRestoreService restore;
    Local().ApplyTo(restore);
    restore.DatabaseName = QStringList{target};
    restore.BackupFile = QStringList{backup};
    restore.RunAttached({});
}

void BackUpLocal(const QString& database, const QString& backup)
{
    TIBBackupService service;
    Local().ApplyTo(service);
    service.DatabaseName = database;
    service.BackupFile = QStringList{backup};
    service.RunAttached({});
}

// This process after a restart: this machine, this number, another start.
TProcessIdentity EarlierProcess()
{
    TProcessIdentity process = CurrentProcess();
    process.startMark = QStringLiteral("earlier-boot/1");
    return process;
}

}  // namespace

class TestRunRecovery : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_templates;  // the databases as the archive holds them, and their backups

    QString ArchiveBackup(const QString& name) const { return m_templates + RestoreKit::BackupFileName(name); }

    // A run of the installation's databases as its journal says.
    TJournal Run(const Installation& site, bool serverMachine) const
    {
        TJournal journal;
        journal.kind = TRunKind::Restore;
        journal.machine = GetLocalHostName();
        journal.process = EarlierProcess();
        journal.started = EncodeDateTime(2024, 5, 17, 14, 30, 5);
        journal.serverMachine = serverMachine;
        journal.flagFile = site.ServerIni();
        for (const QString& name : kNames) {
            TJournalDatabase database;
            database.name = name;
            database.serverPath = site.data + name;
            database.connectionPath = database.serverPath;
            database.safety = site.data + kSafetyPrefix + (serverMachine ? name : name.chopped(4) + QStringLiteral(".gbk"));
            database.restoreTarget = serverMachine ? TemporaryRestorePath(database.serverPath) : QString();
            journal.databases.push_back(database);
        }
        return journal;
    }

    // The flag the run set, and its journal in the program folder.
    void Leave(const Installation& site, const TJournal& journal)
    {
        QVERIFY(TestKit::WriteFile(site.ServerIni(), "[Egyeb]\r\nRESTORE=False\r\n"));
        QVERIFY(SetRestoreFlag(site.ServerIni(), TRestoreFlagOwner{journal.machine, journal.process, journal.started}));
        QVERIFY_THROWS_NO_EXCEPTION(WriteFileDurably(JournalPath(site.program), JournalText(journal)));
    }

    static void Steps(TJournal& journal, const QString& name, const QList<S>& steps)
    {
        for (S step : steps)
            journal.Find(name)->steps.append(TJournalEntry{step, journal.started});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString failure = UseEmbeddedRoot(m_dir.filePath(QStringLiteral("fb")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(std::freopen("/dev/null", "r", stdin) != nullptr);
        m_templates = m_dir.filePath(QStringLiteral("templates")) + u'/';
        QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kNames));
        for (const QString& name : kNames)
            QVERIFY_THROWS_NO_EXCEPTION(BackUpLocal(m_templates + name, ArchiveBackup(name)));
    }

    void cleanupTestCase() { ShutdownIBClient(); }

    // Server machine, cut off in the swap: tarlom swapped (and what is at its name now
    // is a half-made file), scan half-way (its file renamed to the safety copy, the new
    // one not yet in place), berlet only shut down. Everything goes back to the old
    // data, online; the temporary files, the unpacked backups and the flag go; the
    // operator's file stays.
    void serverMachineUndoesTheSwap()
    {
        Installation site;
        site.CopyDatabases(m_templates, kNames);
        TJournal journal = Run(site, true);
        const QString operatorFile = site.data + QStringLiteral("QX2405171430v5_10_12-sajat.txt");
        QVERIFY(TestKit::WriteFile(operatorFile, "a kezelő fájlja"));
        TUnpackFolder unpack(site.data, site.data + kNames.front());
        const QString unpackFolder = unpack.Path();
        const QString unpacked = unpackFolder + RestoreKit::BackupFileName(kNames.front());
        QVERIFY(QFile::copy(ArchiveBackup(kNames.front()), unpacked));
        journal.leftoverFolders << unpackFolder;
        journal.leftoverFiles << unpacked;
        unpack.Keep();

        for (const QString& name : kNames)
            QVERIFY_THROWS_NO_EXCEPTION(ShutDown(site.data + name));
        const TJournalDatabase& tarlom = *journal.Find(kNames[0]);
        const TJournalDatabase& scan = *journal.Find(kNames[1]);
        for (const TJournalDatabase* database : {&tarlom, &scan}) {
            QVERIFY_THROWS_NO_EXCEPTION(RestoreLocal(ArchiveBackup(database->name), database->restoreTarget));
            QVERIFY_THROWS_NO_EXCEPTION(ShutDown(database->restoreTarget));
            QVERIFY_THROWS_NO_EXCEPTION(RenameDurably(database->serverPath, database->safety, false));
        }
        // tarlom: swapped, then something half-made took its name.
        QVERIFY(RestoreKit::WriteTruncated(tarlom.restoreTarget, tarlom.serverPath));
        QVERIFY(QFile::remove(tarlom.restoreTarget));
        Steps(journal, kNames[0], {S::ShutDown, S::Restoring, S::Restored, S::Swapping, S::Swapped});
        Steps(journal, kNames[1], {S::ShutDown, S::Restoring, S::Restored, S::Swapping});
        Steps(journal, kNames[2], {S::ShutDown});
        Leave(site, journal);
        QCOMPARE(ShutdownMode(site.data + kNames[2]), -1);  // full shutdown: it does not open

        std::optional<TRecoveryOutcome> outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = FinishUnfinishedRun(site.program, AdminParams()));
        QVERIFY(outcome.has_value());
        QVERIFY2(outcome->complete, qPrintable(outcome->report));
        QVERIFY(!outcome->plan.completesRun);
        for (const QString& name : kNames) {
            QCOMPARE(ShutdownMode(site.data + name), 0);
            QVERIFY2(HasLaterRow(site.data + name), qPrintable(name));  // the old data
            QVERIFY(!QFileInfo::exists(TemporaryRestorePath(site.data + name)));
            QVERIFY(!QFileInfo::exists(site.data + kSafetyPrefix + name));  // renamed back
        }
        QVERIFY(!QFileInfo::exists(unpackFolder));
        QCOMPARE(TestKit::ReadAll(operatorFile), QByteArray("a kezelő fájlja"));
        QCOMPARE(ReadRestoreFlag(site.ServerIni(), journal.started, GetLocalHostName()).state, TRestoreFlagState::Clear);
        QVERIFY(!QFileInfo::exists(JournalPath(site.program)));
        QVERIFY(outcome->report.contains(QStringLiteral("tarlom.gdb: a cseréje félbemaradt; a korábbi adatbázis (%1) "
                                                         "visszanevezése a helyére: kész")
                                             .arg(tarlom.safety)));
        QVERIFY(outcome->report.contains(QStringLiteral("berlet.gdb: a régi adatai a helyükön vannak; újra elérhetővé tétele: kész")));
        QVERIFY(!outcome->report.contains(QStringLiteral("NEM SIKERÜLT")));

        QVERIFY(!FinishUnfinishedRun(site.program, AdminParams()).has_value());
    }

    // Server machine, cut off after every database was swapped: the run is completed,
    // the new data come online, the safety copies stay.
    void serverMachineCompletesTheSwap()
    {
        Installation site;
        site.CopyDatabases(m_templates, kNames);
        TJournal journal = Run(site, true);
        for (const TJournalDatabase& database : journal.databases) {
            QVERIFY_THROWS_NO_EXCEPTION(ShutDown(database.serverPath));
            QVERIFY_THROWS_NO_EXCEPTION(RestoreLocal(ArchiveBackup(database.name), database.restoreTarget));
            QVERIFY_THROWS_NO_EXCEPTION(ShutDown(database.restoreTarget));
            QVERIFY_THROWS_NO_EXCEPTION(RenameDurably(database.serverPath, database.safety, false));
            QVERIFY_THROWS_NO_EXCEPTION(RenameDurably(database.restoreTarget, database.serverPath, false));
            Steps(journal, database.name, {S::ShutDown, S::Restoring, S::Restored, S::Swapping, S::Swapped});
        }
        Steps(journal, kNames[0], {S::Online});
        QVERIFY_THROWS_NO_EXCEPTION(BringDatabaseOnlineLocal(site.data + kNames[0]));
        Leave(site, journal);

        std::optional<TRecoveryOutcome> outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = FinishUnfinishedRun(site.program, AdminParams()));
        QVERIFY(outcome.has_value());
        QVERIFY2(outcome->complete, qPrintable(outcome->report));
        QVERIFY(outcome->plan.completesRun);
        for (const QString& name : kNames) {
            QCOMPARE(ShutdownMode(site.data + name), 0);
            QVERIFY2(!HasLaterRow(site.data + name), qPrintable(name));  // the backup's data
            QVERIFY(QFileInfo::exists(site.data + kSafetyPrefix + name));
        }
        QVERIFY(outcome->report.contains(QStringLiteral("a visszaállítás befejeződik")));
        QVERIFY(outcome->report.contains(QStringLiteral("a korábbi adatbázis biztonsági másolata megmarad: ") + site.data + kSafetyPrefix));
    }

    // Client machine (here the same engine): the restored database and the one whose
    // restore was cut off are restored from their safety backups; the one whose restore
    // never began comes online as it is.
    void clientMachineRestoresFromSafetyBackups()
    {
        Installation site;
        site.CopyDatabases(m_templates, kNames);
        TJournal journal = Run(site, false);
        journal.leftoverFiles.clear();
        for (const TJournalDatabase& database : journal.databases) {
            QVERIFY_THROWS_NO_EXCEPTION(ShutDown(database.serverPath, true));
            QVERIFY_THROWS_NO_EXCEPTION(BackUpLocal(database.serverPath, database.safety));
            Steps(journal, database.name, {S::ShutDown, S::SafetyMade});
        }
        const QString tarlom = site.data + kNames[0];
        const QString scan = site.data + kNames[1];
        QVERIFY_THROWS_NO_EXCEPTION(RestoreLocal(ArchiveBackup(kNames[0]), tarlom));
        Steps(journal, kNames[0], {S::Restoring, S::Restored});
        QVERIFY_THROWS_NO_EXCEPTION(RestoreLocal(ArchiveBackup(kNames[1]), scan));
        QVERIFY_THROWS_NO_EXCEPTION(ShutDown(scan));
        Steps(journal, kNames[1], {S::Restoring});
        Leave(site, journal);
        QVERIFY(!HasLaterRow(tarlom));

        const std::optional<TJournal> read = ReadUnfinishedJournal(site.program);
        QVERIFY(read.has_value());
        const TRecoveryPlan plan = PlanRecovery(*read);
        const TRecoveryOutcome outcome = RunRecovery(*read, plan, Local());
        QVERIFY2(outcome.complete, qPrintable(outcome.report));
        for (const QString& name : kNames) {
            QCOMPARE(ShutdownMode(site.data + name), 0);
            QVERIFY2(HasLaterRow(site.data + name), qPrintable(name));
            QVERIFY(QFileInfo::exists(site.data + kSafetyPrefix + name.chopped(4) + QStringLiteral(".gbk")));
        }
        QVERIFY(outcome.report.contains(QStringLiteral("scan.gdb: a visszaállítása félbemaradt; visszaállítás a biztonsági "
                                                        "mentéséből (%1): kész")
                                            .arg(journal.Find(kNames[1])->safety)));
        QCOMPARE(ReadRestoreFlag(site.ServerIni(), journal.started, GetLocalHostName()).state, TRestoreFlagState::Clear);
        QVERIFY(!QFileInfo::exists(JournalPath(site.program)));
    }

    // When the way back of a database fails, that database is not brought online (a
    // half-made database never is), the flag keeps saying that the run is not finished,
    // and the journal stays for the next attempt; the others are finished.
    void failedWayBackKeepsTheJournal()
    {
        Installation site;
        site.CopyDatabases(m_templates, kNames);
        TJournal journal = Run(site, true);
        journal.leftoverFiles.clear();
        const TJournalDatabase& scan = *journal.Find(kNames[1]);
        QVERIFY_THROWS_NO_EXCEPTION(ShutDown(scan.serverPath));
        QVERIFY_THROWS_NO_EXCEPTION(ShutDown(site.data + kNames[2]));
        QVERIFY(QFile::remove(scan.serverPath));  // neither the database nor its copy is there
        Steps(journal, kNames[1], {S::ShutDown, S::Restoring, S::Restored, S::Swapping});
        Steps(journal, kNames[2], {S::ShutDown});
        Leave(site, journal);

        std::optional<TRecoveryOutcome> outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = FinishUnfinishedRun(site.program, AdminParams()));
        QVERIFY(outcome.has_value());
        QVERIFY(!outcome->complete);
        QVERIFY2(outcome->report.contains(QStringLiteral("visszanevezése a helyére: NEM SIKERÜLT: Sem a biztonsági másolat")),
                 qPrintable(outcome->report));
        QVERIFY(outcome->report.contains(QStringLiteral("scan.gdb: újra elérhetővé tétele a korábbi adataival: NEM SIKERÜLT: kimaradt")));
        QVERIFY(outcome->report.contains(QStringLiteral("a következő indításkor")));
        QCOMPARE(ShutdownMode(site.data + kNames[2]), 0);
        QCOMPARE(ReadRestoreFlag(site.ServerIni(), journal.started, GetLocalHostName()).state, TRestoreFlagState::Stale);
        QVERIFY(ReadUnfinishedJournal(site.program).has_value());
    }

    // A run that goes on, or another machine's, is not touched; a journal that cannot be
    // read is set aside with a warning.
    void runsNotToTouch()
    {
        Installation site;
        TJournal journal = Run(site, true);
        journal.process = CurrentProcess();
        QVERIFY_THROWS_NO_EXCEPTION(WriteFileDurably(JournalPath(site.program), JournalText(journal)));
        try {
            FinishUnfinishedRun(site.program, AdminParams());
            QFAIL("a run that goes on was finished");
        } catch (const ERunGoingOn& error) {
            QVERIFY2(error.Message().startsWith(QStringLiteral("Ezen a gépen most is fut egy visszaállítás (folyamat: %1)")
                                                    .arg(::getpid())),
                     qPrintable(error.Message()));
        }
        journal.machine = QStringLiteral("MASIKGEP");
        QVERIFY_THROWS_NO_EXCEPTION(WriteFileDurably(JournalPath(site.program), JournalText(journal)));
        QVERIFY_THROWS_EXCEPTION(ERunGoingOn, FinishUnfinishedRun(site.program, AdminParams()));

        QVERIFY(TestKit::WriteFile(JournalPath(site.program), "\x01\x02 nem napló"));
        std::optional<TRecoveryOutcome> outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = FinishUnfinishedRun(site.program, AdminParams()));
        QVERIFY(outcome.has_value() && outcome->complete);
        QVERIFY(outcome->report.contains(QStringLiteral("ellenőrizze, hogy minden adatbázis megnyílik-e")));
        QVERIFY(!QFileInfo::exists(JournalPath(site.program)));
        QCOMPARE(TestKit::ReadAll(JournalPath(site.program) + kDamagedJournalSuffix), QByteArray("\x01\x02 nem napló"));
    }

    // A link in the place of the unpacking folder is removed, never followed.
    void leftoverLinkNotFollowed()
    {
        Installation site;
        const QString kept = site.data + QStringLiteral("fontos/adat.txt");
        QVERIFY(TestKit::WriteFile(kept, "megmarad"));
        const QString link = site.data + kUnpackFolderPrefix + QStringLiteral("Ln1234");
        QVERIFY(QFile::link(site.data + QStringLiteral("fontos"), link));
        TJournal journal;
        journal.machine = GetLocalHostName();
        journal.process = EarlierProcess();
        journal.serverMachine = true;
        journal.leftoverFolders << link + u'/';
        QVERIFY_THROWS_NO_EXCEPTION(WriteFileDurably(JournalPath(site.program), JournalText(journal)));
        std::optional<TRecoveryOutcome> outcome;
        QVERIFY_THROWS_NO_EXCEPTION(outcome = FinishUnfinishedRun(site.program, AdminParams()));
        QVERIFY(outcome.has_value() && outcome->complete);
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(TestKit::ReadAll(kept), QByteArray("megmarad"));
    }

private:
    static void BringDatabaseOnlineLocal(const QString& path)
    {
        TIBConfigService config;
        Local().ApplyTo(config);
        BringDatabaseOnline(config, path);
    }
};

QTEST_GUILESS_MAIN(TestRunRecovery)
#include "TestRunRecovery.moc"
