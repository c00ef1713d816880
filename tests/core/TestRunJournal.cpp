// The run journal: what a run writes step by step survives as written at every point
// where the run could be cut off, and what recovery decides from each of those points.

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "support/RunJournal.h"
#include "support/TestKit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

namespace {

using S = TJournalStep;

// A run over three databases of a folder, on the server machine or a client.
TJournal ThreeDatabases(bool serverMachine, const QString& folder)
{
    // Builds a restore journal over three databases in the given folder, with their paths shaped
    // for a server or a client machine; the tests below start from it and trim or extend it.
    TJournal journal;
    journal.kind = TRunKind::Restore;
    journal.serverMachine = serverMachine;
    journal.flagFile = folder + QStringLiteral("net/TarlomServer.ini");
    for (const char* name : {"tarlom.gdb", "scan.gdb", "berlet.gdb"}) {
        TJournalDatabase database;
        database.name = QString::fromLatin1(name);
        database.serverPath = folder + database.name;
        // A client reaches each database through a "srv:" prefix before the server path, while the
        // server machine uses the server path itself.
        database.connectionPath = serverMachine ? database.serverPath : QStringLiteral("srv:") + database.serverPath;
        // Both machines prefix the name with the same safety prefix. The server keeps the full
        // name, while the client drops the last four characters and adds ".gbk": "tarlom.gdb"
        // becomes "tarlom" + ".gbk".
        database.safety = serverMachine ? folder + QStringLiteral("OLD_QX2405171430v5_10_12-") + database.name
                                        : folder + QStringLiteral("OLD_QX2405171430v5_10_12-") + database.name.chopped(4) +
                                              QStringLiteral(".gbk");
        // Only the server machine gets a temporary restore target; a client's stays empty, so no
        // client row below expects an "rm" action.
        database.restoreTarget = serverMachine ? TemporaryRestorePath(database.serverPath) : QString();
        journal.databases.push_back(database);
    }
    // One leftover folder and one leftover file: these make the two plan actions without a
    // database that cutAtEveryStep counts.
    journal.leftoverFolders << folder + kUnpackFolderPrefix + QStringLiteral("Ab12Cd");
    journal.leftoverFiles << folder + kUnpackFolderPrefix + QStringLiteral("Ab12Cd/QX2405171430v5_10_12-tarlom.gbk");
    return journal;
}

// The plan in short: "kind:database" of each action concerning a database.
QString Summary(const TRecoveryPlan& plan)
{
    // Indexed by the numeric value of TRecoveryKind, so this list's order has to follow that
    // enumeration's order for the summary to name the right kind.
    static const QStringList kinds = {QStringLiteral("online"),  QStringLiteral("shutdown"), QStringLiteral("rename"),
                                      QStringLiteral("restore"), QStringLiteral("removenew"), QStringLiteral("rm"),
                                      QStringLiteral("rmdir"),   QStringLiteral("flag"),     QStringLiteral("aside")};
    QStringList parts;
    for (const TRecoveryAction& action : plan.actions) {
        // Actions for leftovers and the flag carry no database and are left out, so the expected
        // summaries list only per-database actions in plan order.
        if (action.database.isEmpty())
            continue;
        // chopped(4) drops ".gdb": a restore action on "tarlom.gdb" reads "restore:tarlom".
        parts << kinds.at(static_cast<int>(action.kind)) + u':' + action.database.chopped(4);
    }
    return parts.join(u' ');
}

}  // namespace

class TestRunJournal : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole test case; the journal of every test lives in it.
    QTemporaryDir m_dir;

    // Ends in a slash, because the helpers build paths by appending names straight to it.
    QString Folder() const { return m_dir.path() + u'/'; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A fixed clock makes the journal's start time known, which cutAtEveryStep checks both as
        // a value and as text in the recovery findings.
        SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 5); });
    }

    // An empty function gives the clock back its normal source.
    void cleanupTestCase() { SetClockForTesting({}); }

    // Runs after every test function and data row, so each Begin finds no unfinished journal; an
    // unfinished one would make Begin throw, as damagedFinishedAndUnfinished shows.
    void cleanup() { QFile::remove(JournalPath(Folder())); }

    // A run is cut off after each of its steps: the journal then reads back exactly as
    // written, and recovery undoes the run until every new database is in place, after
    // which it completes it. The rows are one run, step after step.
    void cutAtEveryStep_data()
    {
        QTest::addColumn<bool>("serverMachine");
        QTest::addColumn<QStringList>("run");  // "database step" written before the cut
        // The expected Summary of the recovery plan.
        QTest::addColumn<QString>("plan");
        // Whether recovery finishes the run instead of undoing it.
        QTest::addColumn<bool>("completes");

        // Only a restore that began leaves a temporary file to remove ("rm").
        QTest::newRow("server: begun, nothing shut down") << true << QStringList{} << QString() << false;
        // Each row appends to the same list, so every row's steps are a prefix of one server run.
        QStringList run{QStringLiteral("tarlom shutdown")};
        // Only the database already shut down is brought back online.
        QTest::newRow("server: after the 1st shutdown") << true << run << QStringLiteral("online:tarlom") << false;
        run << QStringLiteral("scan shutdown") << QStringLiteral("berlet shutdown");
        QTest::newRow("server: after every shutdown")
            << true << run << QStringLiteral("online:tarlom online:scan online:berlet") << false;
        // From the first "restoring" on, that database's temporary restore file is removed before
        // it comes online.
        run << QStringLiteral("tarlom restoring");
        QTest::newRow("server: during the 1st restore")
            << true << run << QStringLiteral("rm:tarlom online:tarlom online:scan online:berlet") << false;
        run << QStringLiteral("tarlom restored") << QStringLiteral("scan restoring");
        QTest::newRow("server: during the 2nd restore")
            << true << run << QStringLiteral("rm:tarlom online:tarlom rm:scan online:scan online:berlet") << false;
        run << QStringLiteral("scan restored") << QStringLiteral("berlet restoring") << QStringLiteral("berlet restored");
        // Reused for the rows after every swap: the same per-database actions, but there the run
        // completes.
        const QString allOnline = QStringLiteral("rm:tarlom online:tarlom rm:scan online:scan rm:berlet online:berlet");
        QTest::newRow("server: all restored, none swapped") << true << run << allOnline << false;
        // A database caught mid-swap gets a rename before its rm and online.
        run << QStringLiteral("tarlom swapping");
        QTest::newRow("server: during the 1st swap")
            << true << run
            << QStringLiteral("rename:tarlom rm:tarlom online:tarlom rm:scan online:scan rm:berlet online:berlet") << false;
        run << QStringLiteral("tarlom swapped") << QStringLiteral("scan swapping") << QStringLiteral("scan swapped")
            << QStringLiteral("berlet swapping");
        QTest::newRow("server: during the last swap")
            << true << run
            << QStringLiteral("rename:tarlom rm:tarlom online:tarlom rename:scan rm:scan online:scan "
                              "rename:berlet rm:berlet online:berlet")
            << false;
        run << QStringLiteral("berlet swapped");
        // Once every database is swapped, recovery stops undoing and completes the run.
        QTest::newRow("server: all swapped") << true << run << allOnline << true;
        run << QStringLiteral("tarlom online");
        QTest::newRow("server: coming online") << true << run << allOnline << true;

        // A swap that failed half-way: the swapped database goes back first.
        QStringList wayBack = run.mid(0, 12);  // tarlom swapped, scan swapping
        // scan is still swapping when tarlom starts going back, so both need a rename.
        wayBack << QStringLiteral("tarlom puttingback");
        const QString bothBack = QStringLiteral("rename:tarlom rm:tarlom online:tarlom rename:scan rm:scan online:scan "
                                                "rm:berlet online:berlet");
        QTest::newRow("server: during the way back of a swap") << true << wayBack << bothBack << false;
        // Once tarlom is put back, its rename is no longer planned, while scan's still is.
        wayBack << QStringLiteral("tarlom putback");
        QTest::newRow("server: one put back")
            << true << wayBack << QStringLiteral("rm:tarlom online:tarlom rename:scan rm:scan online:scan rm:berlet online:berlet")
            << false;

        // A client run makes a safety backup of each database after shutting it down and has no
        // swap phase.
        QStringList client{QStringLiteral("tarlom shutdown"), QStringLiteral("scan shutdown"), QStringLiteral("berlet shutdown"),
                           QStringLiteral("tarlom safety"),   QStringLiteral("scan safety"),   QStringLiteral("berlet safety")};
        const QString clientOnline = QStringLiteral("online:tarlom online:scan online:berlet");
        QTest::newRow("client: safety backups made") << false << client << clientOnline << false;
        // On a client a begun restore is undone by a "restore" action, not by removing a temporary
        // file.
        client << QStringLiteral("tarlom restoring");
        QTest::newRow("client: during the 1st restore")
            << false << client << QStringLiteral("restore:tarlom online:tarlom online:scan online:berlet") << false;
        client << QStringLiteral("tarlom restored") << QStringLiteral("scan restoring");
        QTest::newRow("client: during the 2nd restore")
            << false << client << QStringLiteral("restore:tarlom online:tarlom restore:scan online:scan online:berlet") << false;
        QStringList clientBack = client;
        // scan, already put back, only comes online; tarlom, cut off while going back, is restored
        // again.
        clientBack << QStringLiteral("scan puttingback") << QStringLiteral("scan putback") << QStringLiteral("tarlom puttingback");
        QTest::newRow("client: during the way back of the 1st")
            << false << clientBack << QStringLiteral("restore:tarlom online:tarlom online:scan online:berlet") << false;
        client << QStringLiteral("scan restored") << QStringLiteral("berlet restoring") << QStringLiteral("berlet restored");
        // Every database restored on a client completes the run.
        QTest::newRow("client: all restored") << false << client << clientOnline << true;
    }

    void cutAtEveryStep()
    {
        QFETCH(bool, serverMachine);
        QFETCH(QStringList, run);
        QFETCH(QString, plan);
        QFETCH(bool, completes);

        // Begun with the flag and the unpacking folder; the databases come when known.
        TJournal planned = ThreeDatabases(serverMachine, Folder());
        // std::exchange takes the databases out and leaves planned with none, so Begin writes only
        // the flag and the leftovers and each AddDatabase adds one database afterwards.
        const std::vector<TJournalDatabase> databases = std::exchange(planned.databases, {});
        TRunJournal writer(Folder());
        QVERIFY_THROWS_NO_EXCEPTION(writer.Begin(planned));
        for (const TJournalDatabase& database : databases)
            QVERIFY_THROWS_NO_EXCEPTION(writer.AddDatabase(database));
        for (const QString& step : run) {
            // "tarlom shutdown" splits into database "tarlom.gdb" and step name "shutdown".
            const QString database = step.section(u' ', 0, 0) + QStringLiteral(".gdb");
            const QString name = step.section(u' ', 1);
            // The step is found by its position here, so this order has to follow TJournalStep's
            // order.
            static const QStringList names = {QStringLiteral("shutdown"), QStringLiteral("safety"),  QStringLiteral("restoring"),
                                              QStringLiteral("restored"), QStringLiteral("swapping"), QStringLiteral("swapped"),
                                              QStringLiteral("puttingback"), QStringLiteral("putback"), QStringLiteral("online")};
            // Stops a mistyped step name before indexOf's -1 is cast into a step.
            QVERIFY(names.contains(name));
            QVERIFY_THROWS_NO_EXCEPTION(writer.Step(database, static_cast<S>(names.indexOf(name))));
        }

        // Reads the journal back from disk, apart from the writer's in-memory copy.
        const std::optional<TJournal> read = ReadUnfinishedJournal(Folder());
        QVERIFY(read.has_value());
        QVERIFY2(read->damaged.isEmpty(), qPrintable(read->damaged));
        // Comparing the serialized text of both checks the whole round trip at once.
        QCOMPARE(JournalText(*read), JournalText(writer.Journal()));
        QCOMPARE(read->machine, GetLocalHostName());
        QCOMPARE(read->started, EncodeDateTime(2024, 5, 17, 14, 30, 5));
        // The owner check holds because the writer is this test process.
        QVERIFY(JournalOwnerRunning(*read));  // this very process

        const TRecoveryPlan recovery = PlanRecovery(*read);
        QCOMPARE(Summary(recovery), plan);
        QCOMPARE(recovery.completesRun, completes);
        // The leftovers and the flag go whichever way the run is finished.
        QCOMPARE(recovery.actions.back().kind, TRecoveryKind::ClearRestoreFlag);
        QCOMPARE(recovery.actions.back().path, read->flagFile);
        // Counts actions with no database other than the flag clearing; 2 is the leftover folder
        // and file that ThreeDatabases added.
        int leftovers = 0;
        for (const TRecoveryAction& action : recovery.actions)
            leftovers += action.database.isEmpty() && action.kind != TRecoveryKind::ClearRestoreFlag;
        QCOMPARE(leftovers, 2);
        // The findings name the machine and the start time as text.
        QVERIFY(recovery.found.contains(GetLocalHostName()));
        QVERIFY(recovery.found.contains(QStringLiteral("2024.05.17 14:30:05-kor")));

        // Finish removes the journal file, so afterwards no unfinished run is found.
        QVERIFY_THROWS_NO_EXCEPTION(writer.Finish());
        QVERIFY(!QFile::exists(JournalPath(Folder())));
        QVERIFY(!ReadUnfinishedJournal(Folder()).has_value());
    }

    // A database that was not there before the run: the server machine removes what the
    // run made of it; a client machine, which cannot, keeps it shut down. A maintenance
    // that was cut off in its backup half brings back online what it shut down.
    void databasesWithoutWayBack_data()
    {
        QTest::addColumn<bool>("serverMachine");
        QTest::addColumn<bool>("existed");
        QTest::addColumn<QString>("safety");
        QTest::addColumn<QString>("plan");
        // On the server a database new to the run is removed, along with its temporary file, and
        // is not brought online.
        QTest::newRow("server, new database, swapping") << true << false << QString() << QStringLiteral("removenew:scan rm:scan");
        QTest::newRow("client, new database, restoring") << false << false << QString() << QStringLiteral("shutdown:scan");
        // A client with neither a prior database nor a safety backup has nothing to restore from,
        // so the database stays shut down.
        QTest::newRow("client, no safety backup, restoring") << false << true << QString() << QStringLiteral("shutdown:scan");
    }

    void databasesWithoutWayBack()
    {
        QFETCH(bool, serverMachine);
        QFETCH(bool, existed);
        QFETCH(QString, safety);
        QFETCH(QString, plan);
        TJournal journal = ThreeDatabases(serverMachine, Folder());
        // Erasing the first and popping the last of three leaves only scan; clearing leftovers and
        // the flag keeps the plan to scan's own actions.
        journal.databases.erase(journal.databases.begin());
        journal.databases.pop_back();
        journal.leftoverFiles.clear();
        journal.leftoverFolders.clear();
        journal.flagFile.clear();
        TJournalDatabase& scan = journal.databases.front();
        scan.existed = existed;
        scan.safety = safety;
        scan.steps = {{S::Restoring, 1}};
        // The server run reaches swapping, while the client run stops at restoring.
        if (serverMachine)
            scan.steps << TJournalEntry{S::Restored, 1} << TJournalEntry{S::Swapping, 1};
        const TRecoveryPlan recovery = PlanRecovery(journal);
        QCOMPARE(Summary(recovery), plan);
        QVERIFY(!recovery.completesRun);

        TJournal maintenance = ThreeDatabases(serverMachine, Folder());
        // A maintenance run cut off after its shutdowns only brings every database back online.
        maintenance.kind = TRunKind::Maintenance;
        for (TJournalDatabase& database : maintenance.databases)
            database.steps = {{S::ShutDown, 1}};
        const TRecoveryPlan back = PlanRecovery(maintenance);
        QVERIFY(back.found.contains(QStringLiteral("karbantartás")));
        QCOMPARE(Summary(back), QStringLiteral("online:tarlom online:scan online:berlet"));
    }

    // The journal is only text: recovery deletes nothing on its word but the program's
    // own temporary files and folders.
    void removesOnlyItsOwnLeftovers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("removable");
        QTest::newRow("unpacked backup") << QStringLiteral("/d/.qxkicsomagolas-x1/QX2405171430v5_10_12-scan.gbk") << true << true;
        QTest::newRow("anything in the unpack folder") << QStringLiteral("/d/.qxkicsomagolas-x1/a.txt") << true << true;
        QTest::newRow("maintenance backup") << QStringLiteral("/d/QX2405171430v5_10_12-scan.gbk") << true << true;
        QTest::newRow("older backup form") << QStringLiteral("/d/QX2405171430v5_10_12_Scan.gbk") << true << true;
        QTest::newRow("temporary restore") << QStringLiteral("/d/scan.gdb.qxrestore") << true << true;
        QTest::newRow("a database") << QStringLiteral("/d/scan.gdb") << true << false;
        QTest::newRow("system file") << QStringLiteral("/etc/passwd") << true << false;
        // The suffix with no database name before it is not a temporary restore file.
        QTest::newRow("bare suffix") << QStringLiteral("/d/.qxrestore") << true << false;
        QTest::newRow("relative") << QStringLiteral("QX2405171430v5_10_12-scan.gbk") << true << false;
        QTest::newRow("not a backup name") << QStringLiteral("/d/QXsajat-scan.gbk") << true << false;
        // The path starts inside an unpack folder, but ".." takes it out of it, so it is refused.
        QTest::newRow("out of the unpack folder") << QStringLiteral("/d/.qxkicsomagolas-x1/../../etc/QX2405171430.gbk") << true << false;
        QTest::newRow("unpack folder") << QStringLiteral("/d/.qxkicsomagolas-x1/") << false << true;
        // ".." turns the path into the unpack folder's parent.
        QTest::newRow("above an unpack folder") << QStringLiteral("/d/.qxkicsomagolas-x1/..") << false << false;
        QTest::newRow("through an unpack folder") << QStringLiteral("/.qxkicsomagolas-x1/../home/.qxkicsomagolas-x2") << false << false;
        QTest::newRow("unpack prefix alone") << QStringLiteral("/d/.qxkicsomagolas-") << false << false;
        QTest::newRow("a home folder") << QStringLiteral("/home") << false << false;
        QTest::newRow("the root") << QStringLiteral("/") << false << false;
    }

    void removesOnlyItsOwnLeftovers()
    {
        QFETCH(QString, path);
        QFETCH(bool, file);
        QFETCH(bool, removable);
        // The classifier and the plan have to agree on the same path.
        QCOMPARE(file ? IsRemovableLeftoverFile(path) : IsRemovableLeftoverFolder(path), removable);

        // A journal holding nothing but the one leftover path, so the plan has just that path to
        // decide on.
        TJournal journal;
        (file ? journal.leftoverFiles : journal.leftoverFolders) << path;
        const TRecoveryPlan plan = PlanRecovery(journal);
        // A removable path gives one action and no note; any other path gives no action and a note
        // that names it.
        QCOMPARE(plan.actions.size(), removable ? size_t(1) : size_t(0));
        QCOMPARE(plan.notes.size(), removable ? 0 : 1);
        if (!removable)
            QVERIFY(plan.notes.front().contains(path));
    }

    // A journal that cannot be read is set aside with a warning; one marked finished is
    // no journal; an unfinished one is never written over by the next run.
    void damagedFinishedAndUnfinished()
    {
        const QString path = JournalPath(Folder());
        // Cut-off JSON is read as a journal marked damaged, not as no journal.
        QVERIFY(TestKit::WriteFile(path, QByteArray("{\"kind\": \"restore\", \"databases\": [")));
        std::optional<TJournal> read = ReadUnfinishedJournal(Folder());
        QVERIFY(read.has_value());
        QVERIFY(!read->damaged.isEmpty());
        // For a damaged journal the only action is to set the file aside.
        TRecoveryPlan plan = PlanRecovery(*read);
        QCOMPARE(plan.actions.size(), size_t(1));
        QCOMPARE(plan.actions.front().kind, TRecoveryKind::SetJournalAside);
        QCOMPARE(plan.actions.front().path, path);
        QVERIFY(plan.found.contains(path));

        // Well-formed JSON with an unknown step name is also marked damaged, and the message names
        // the step.
        QVERIFY(TestKit::WriteFile(path, QByteArray(R"({"kind": "restore", "databases": [{"name": "tarlom.gdb",
            "serverPath": "/d/tarlom.gdb", "steps": [{"step": "exploded"}]}]})")));
        read = ReadUnfinishedJournal(Folder());
        QVERIFY(read.has_value());
        QVERIFY2(read->damaged.contains(QStringLiteral("exploded")), qPrintable(read->damaged));

        TJournal finished = ThreeDatabases(true, Folder());
        finished.finished = true;
        QVERIFY(TestKit::WriteFile(path, JournalText(finished)));
        // A journal marked finished counts as no unfinished run.
        QVERIFY(!ReadUnfinishedJournal(Folder()).has_value());
        TRunJournal next(Folder());
        // Begin may write over a finished journal.
        QVERIFY_THROWS_NO_EXCEPTION(next.Begin(ThreeDatabases(true, Folder())));
        // A step for a database the journal does not contain is refused.
        QVERIFY_THROWS_EXCEPTION(EInOutError, next.Step(QStringLiteral("qx_haszon.gdb"), S::ShutDown));

        TRunJournal another(Folder());
        // next's journal is now unfinished, so a second Begin in the same folder throws.
        QVERIFY_THROWS_EXCEPTION(EInOutError, another.Begin(ThreeDatabases(false, Folder())));
        // The file still holds next's server journal, not the client one that was refused.
        QCOMPARE(ReadUnfinishedJournal(Folder())->serverMachine, true);
    }

    // The report names what was found, each action and its outcome, and says that a
    // recovery that did not succeed is tried again.
    void report()
    {
        TJournal journal = ThreeDatabases(true, Folder());
        journal.machine = QStringLiteral("SZERVER");
        journal.process.pid = 4242;
        journal.started = EncodeDateTime(2024, 5, 17, 14, 30, 5);
        // tarlom was cut off mid-swap, so the plan starts with its rename back to its place.
        journal.databases.front().steps = {{S::ShutDown, 1}, {S::Restoring, 1}, {S::Restored, 1}, {S::Swapping, 1}};
        const TRecoveryPlan plan = PlanRecovery(journal);
        // One empty error per action, an empty text meaning the action succeeded.
        QStringList errors(static_cast<qsizetype>(plan.actions.size()));
        QString text = RecoveryReport(plan, errors);
        QVERIFY(text.startsWith(QStringLiteral("A(z) SZERVER gépen 2024.05.17 14:30:05-kor indult visszaállítás (folyamat: 4242) "
                                               "nem fejeződött be.")));
        // The rename line quotes the safety path it renames from.
        QVERIFY(text.contains(QStringLiteral("tarlom.gdb: a cseréje félbemaradt; a korábbi adatbázis (") + journal.databases.front().safety +
                              QStringLiteral(") visszanevezése a helyére: kész")));
        // With no errors, no failure marker appears.
        QVERIFY(!text.contains(QStringLiteral("NEM SIKERÜLT")));
        // Index 0 is tarlom's rename, so the failure shows on that line.
        errors[0] = QStringLiteral("nincs hely");
        text = RecoveryReport(plan, errors);
        QVERIFY(text.contains(QStringLiteral("visszanevezése a helyére: NEM SIKERÜLT: nincs hely")));
        // Once any action failed, the report says it will be tried again.
        QVERIFY(text.contains(QStringLiteral("a következő indításkor")));
    }

    // A process is told apart from a later one with the same number.
    void processIdentity()
    {
        const TProcessIdentity self = CurrentProcess();
        QVERIFY(!self.startMark.isEmpty());
        QVERIFY(ProcessRunning(self));
        // The same pid with another start mark is taken as a later, different process.
        QVERIFY(!ProcessRunning(TProcessIdentity{self.pid, self.startMark + u'1'}));
        // Pid 0 with an empty start mark is never reported running.
        QVERIFY(!ProcessRunning(TProcessIdentity{0, QString()}));
        QProcess child;
        // A child that starts and exits at once gives a pid known to be finished.
        child.start(QStringLiteral("/bin/true"));
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished());
        // The finished child's pid no longer counts as running, even with an empty start mark.
        QVERIFY(!ProcessRunning(TProcessIdentity{pid, QString()}));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestRunJournal)
#include "TestRunJournal.moc"
