// The faults of a restore, on the server machine and on a client machine, each run on
// a server of its own (some of them harm the server, one kills it): every run ends with
// every database present, online and holding its own data, or the backup's where its
// restore succeeded, and a failed run's last message says how each database stands.
// And databases with a shadow file, which restore and keep their shadow. The runs are
// the core library's, through a recording view: no window is needed to keep the data.

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/RestoreKit.h"
#include "support/RecordingView.h"
#include "support/TestKit.h"
#include "platform/firebird/IBDatabase.h"
#include "wizard/core/MaintenanceRun.h"
#include "support/RunJournal.h"
#include "wizard/core/RestoreRun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;

namespace {

const QString kInterrupted = QStringLiteral("A visszaállítási folyamat megszakadt!");
const QString kArchive = kStamp + QStringLiteral(".zip");
const QString kSet1 = QStringLiteral("OLD_QX2405171430v5_10_12-");
const QString kSet2 = QStringLiteral("OLD_QX2405171430v5_10_12-2-");
const QStringList kThree = kProductDatabases.mid(0, 3);

// Server machine: the archive in the folder; client machine: the newest run of the log.
TRestoreOutcome RunRestore(const QString& programDir, const QString& folder, bool client, TRecordingView& view)
{
    TRestoreRequest request;
    request.settings = Discover(programDir);
    if (client)
        request.chosenLogFiles = request.settings.backupLog;
    else
        request.chosenPath = folder + kArchive;
    return RunRestore(request, view);
}

bool HoldsBackup(const QString& connectionPath, const QString& database)
{
    return QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner WHERE name = '%1'").arg(database)) == 1 &&
           !HasLaterRow(connectionPath);
}

QStringList Names(const QString& prefix, const QStringList& databases, const QString& extension)
{
    QStringList names;
    for (const QString& database : databases)
        names << prefix + database.left(database.size() - 4) + extension;
    return names;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestRestoreFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faults_data();
    void faults();
    void shadowKept_data();
    void shadowKept();
    void lyingArchives_data();
    void lyingArchives();

private:
    QString Backup(const QString& database) const { return m_backups + BackupFileName(database); }

    QTemporaryDir m_dir;
    QString m_templates;  // the current databases, copied into each installation
    QString m_backups;    // a backup of each, holding its name and registered clients
    QString m_bigScan;    // a backup of scan.gdb that takes the server a while
    QString m_truncatedScan;
};

void TestRestoreFaults::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    m_backups = m_dir.filePath(QStringLiteral("backups")) + QLatin1Char('/');
    const QString sources = m_dir.filePath(QStringLiteral("sources")) + QLatin1Char('/');
    for (const QString& folder : {m_templates, m_backups, sources})
        QVERIFY(QDir().mkpath(folder));
    for (const QString& name : kThree) {
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(m_templates + name, ProductSchema(), ProductRows()));
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(sources + name), ProductSchema(),
                                                   ProductRows() + UserRows() + QStringList(QStringLiteral("INSERT INTO partner VALUES (20, '%1')").arg(name))));
        QVERIFY_THROWS_NO_EXCEPTION(BackUp(sources + name, Backup(name)));
    }
    m_truncatedScan = m_dir.filePath(QStringLiteral("truncated-scan.gbk"));
    QVERIFY(WriteTruncated(Backup(QStringLiteral("scan.gdb")), m_truncatedScan));
    // Enough rows that the server is still at it when it is killed.
    QVERIFY_THROWS_NO_EXCEPTION(Execute(TcpPath(sources + QStringLiteral("scan.gdb")),
                                        {QStringLiteral("CREATE TABLE ballast (id INTEGER, filler VARCHAR(200))")}));
    QVERIFY_THROWS_NO_EXCEPTION(Execute(TcpPath(sources + QStringLiteral("scan.gdb")),
                                        {QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 150000) DO BEGIN "
                                                        "INSERT INTO ballast VALUES (:i, LPAD('', 180, 'x')); i = i + 1; END END")}));
    m_bigScan = m_dir.filePath(QStringLiteral("big-scan.gbk"));
    QVERIFY_THROWS_NO_EXCEPTION(BackUp(sources + QStringLiteral("scan.gdb"), m_bigScan));
}

void TestRestoreFaults::cleanupTestCase() { SetClockForTesting({}); }

void TestRestoreFaults::faults_data()
{
    // data: what each of tarlom, scan, qxkeszpenz holds afterwards: "backup" (restored),
    // "own" (its own data, online), "own, shut down", "damaged" (as it was), "partial"
    // (a restore that the server could not finish; its safety backup holds its data).
    // states: the last message's lines, one a database (each begins so); none when
    // the run went through or stopped before it shut anything down.
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QStringList>("states");
    const QStringList untouched{QStringLiteral("tarlom.gdb: érintetlen"), QStringLiteral("scan.gdb: érintetlen"),
                                QStringLiteral("qxkeszpenz.gdb: érintetlen")};
    const QStringList own(3, QStringLiteral("own"));
    for (const bool client : {false, true}) {
        const char* machine = client ? "client machine" : "server machine";
        // The main database does not open. The server machine restores beside its file
        // and swaps; a client machine cannot keep it and restores nothing.
        QTest::addRow("%s: damaged first database", machine)
            << client << QStringLiteral("damaged")
            << (client ? QStringList({QStringLiteral("damaged"), QStringLiteral("own"), QStringLiteral("own")}) : QStringList(3, QStringLiteral("backup")))
            << QStringList();
        // The server machine replaces nothing before the whole set is restored; a client
        // machine puts back what it had restored, so the set is never mixed.
        QTest::addRow("%s: truncated backup of the second of three", machine)
            << client << QStringLiteral("truncated") << own
            << (client ? QStringList({QStringLiteral("tarlom.gdb: visszatéve a biztonsági másolatából ("),
                                      QStringLiteral("scan.gdb: visszatéve a biztonsági másolatából ("), QStringLiteral("qxkeszpenz.gdb: érintetlen")})
                       : untouched);
        if (client)
            QTest::addRow("%s: a safety copy cannot be made", machine) << client << QStringLiteral("nocopy") << own << untouched;
        else
            QTest::addRow("%s: no room for the restored set", machine) << client << QStringLiteral("noroom") << own << QStringList();
        QTest::addRow("%s: two restores in one minute", machine)
            << client << QStringLiteral("twice") << QStringList(3, QStringLiteral("backup")) << QStringList();
        // The server dies during the second restore. The server machine had replaced
        // nothing: the restored files go and its own engine brings the databases back. A
        // client machine can do nothing more: it says where the data are, and its
        // journal stays for the next start to finish.
        QTest::addRow("%s: server killed during a restore", machine)
            << client << QStringLiteral("killed")
            << (client ? QStringList({QStringLiteral("backup"), QStringLiteral("partial"), QStringLiteral("own, shut down")}) : own)
            << (client ? QStringList({QStringLiteral("tarlom.gdb: NEM sikerült visszatenni a biztonsági másolatából! A korábbi adatai: "),
                                      QStringLiteral("scan.gdb: NEM sikerült visszatenni a biztonsági másolatából! A korábbi adatai: "),
                                      QStringLiteral("qxkeszpenz.gdb: érintetlen; leállítva maradt")})
                       : untouched);
    }
}

void TestRestoreFaults::faults()
{
    QFETCH(bool, client);
    QFETCH(QString, fault);
    QFETCH(QStringList, data);
    QFETCH(QStringList, states);
    QTemporaryDir state;
    std::unique_ptr<ScratchServer> scratch;
    QVERIFY_THROWS_NO_EXCEPTION(scratch = std::make_unique<ScratchServer>(state.path()));
    QString server = scratch->TcpServer() + QLatin1Char(':');
    Installation site;
    site.Configure((client ? server : QStringLiteral("localhost/%1:").arg(scratch->Port())) + site.data + QStringLiteral("tarlom.gdb"));
    // A small file system for the databases: room for them, not for their restore.
    std::unique_ptr<SmallFileSystem> small;
    if (fault == QStringLiteral("noroom"))
        QVERIFY_THROWS_NO_EXCEPTION(small = std::make_unique<SmallFileSystem>(site.data, 12 * 1024 * 1024));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kThree, server));
    if (fault == QStringLiteral("damaged"))
        QVERIFY(DamageHeader(site.data + QStringLiteral("tarlom.gdb")));

    // The backup: an archive on the server machine, the server's files and the log on
    // a client machine.
    QString scanBackup = Backup(QStringLiteral("scan.gdb"));
    if (fault == QStringLiteral("truncated"))
        scanBackup = m_truncatedScan;
    else if (fault == QStringLiteral("killed"))
        scanBackup = m_bigScan;
    const QStringList sources{Backup(QStringLiteral("tarlom.gdb")), scanBackup, Backup(QStringLiteral("qxkeszpenz.gdb"))};
    if (client) {
        QStringList log;
        for (int i = 0; i < 3; ++i) {
            log << site.data + BackupFileName(kThree[i]);
            QVERIFY(QFile::copy(sources[i], log.last()));
        }
        QVERIFY(WriteFile(site.BackupLog(), log.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"));
    } else {
        QList<QPair<QString, QString>> entries;
        for (int i = 0; i < 3; ++i)
            entries << qMakePair(sources[i], BackupFileName(kThree[i]));
        MakeArchive(site.Backups() + kArchive, entries);
    }
    // On a client machine the server cannot write the safety backup of the second:
    // its name leads into a folder that is not there (as a share without rights would).
    if (fault == QStringLiteral("nocopy") && client)
        QVERIFY(QFile::link(site.root.filePath(QStringLiteral("gone/scan.gbk")), site.data + kSet1 + QStringLiteral("scan.gbk")));

    const TRunSettings found = Discover(site.program);
    QCOMPARE(found.serverMachine, !client);
    QCOMPARE(found.adminLogin, true);
    TRecordingView view;
    view.answers << true << true;
    // Killed the moment the server reports on the second database.
    bool killed = false;
    if (fault == QStringLiteral("killed")) {
        view.onLine = [&](const QString& line) {
            if (!killed && line.startsWith(QStringLiteral("Visszaállítás [scan.gdb]"))) {
                killed = true;
                KillServer(state.path());
            }
        };
    }
    RunRestore(site.program, site.Backups(), client, view);
    QStringList shown = view.boxes;
    if (fault == QStringLiteral("twice")) {
        QCOMPARE(shown, QStringList(kRestoreConfirm));
        RunRestore(site.program, site.Backups(), client, view);
        shown = view.boxes;
        QCOMPARE(shown, QStringList({kRestoreConfirm, kRestoreConfirm}));
    }
    if (fault == QStringLiteral("killed")) {
        QVERIFY(killed);
        const int port = StartServerAgain(state.path());
        QVERIFY(port > 0);
        server = QStringLiteral("127.0.0.1/%1:").arg(port);
    }

    // The last message: after the specified text, how each database stands.
    QVERIFY2(shown.value(0) == kRestoreConfirm, qPrintable(shown.join(QStringLiteral("\n---\n"))));
    const QString last = shown.last();
    if (!states.isEmpty()) {
        QVERIFY2(last.startsWith(kInterrupted + QStringLiteral("\r\rAz adatbázisok állapota:")), qPrintable(last));
        const QStringList lines = last.split(QLatin1Char('\r')).mid(3, states.size());
        QCOMPARE(lines.size(), states.size());
        // A client machine that put restored databases back says so.
        QCOMPARE(last.contains(QStringLiteral("A már visszaállított adatbázisok is visszakerültek")), client && fault == QStringLiteral("truncated"));
        for (int i = 0; i < states.size(); ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("  - ") + states[i]), qPrintable(lines[i]));
    } else if (fault == QStringLiteral("damaged") && client) {
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[1].startsWith(QStringLiteral("A(z) tarlom.gdb adatbázisról nem készülhet biztonsági mentés, mert nem nyitható meg:\r")),
                 qPrintable(shown[1]));
        QCOMPARE(last, kInterrupted);
    } else if (fault == QStringLiteral("noroom")) {
        // Refused before anything was shut down, with both sizes.
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[1].contains(QStringLiteral("MB")), qPrintable(shown[1]));
        QCOMPARE(last, kInterrupted);
    } else if (fault != QStringLiteral("twice")) {
        QCOMPARE(shown.size(), 1);
    }
    if (fault == QStringLiteral("nocopy")) {
        const QString said = QStringLiteral("Nem sikerült biztonsági mentést készíteni a(z) scan.gdb adatbázisról!\r");
        QVERIFY2(shown.value(1).startsWith(said), qPrintable(shown.value(1)));
        QVERIFY(view.List().contains(QStringLiteral("Biztonsági másolat készítése|hiba!")));
    }

    // Every database: present, and as the table says.
    for (int i = 0; i < 3; ++i) {
        const QString name = kThree[i];
        const QString path = server + site.data + name;
        QVERIFY2(QFileInfo::exists(site.data + name), qPrintable(name));
        const QString& expected = data[i];
        if (expected == QStringLiteral("backup")) {
            QCOMPARE(ShutdownMode(path), 0);
            QVERIFY2(HoldsBackup(path, name), qPrintable(name));
        } else if (expected == QStringLiteral("own")) {
            QCOMPARE(ShutdownMode(path), 0);
            QVERIFY2(HasLaterRow(path), qPrintable(name));
        } else if (expected == QStringLiteral("own, shut down")) {
            QVERIFY(ShutdownMode(path) != 0);
            QVERIFY_THROWS_NO_EXCEPTION(BringOnline(site.data + name, server.chopped(1)));
            QVERIFY(HasLaterRow(path));
        } else if (expected == QStringLiteral("damaged")) {
            QCOMPARE(ShutdownMode(path), -1);
        } else if (expected == QStringLiteral("partial")) {
            QVERIFY(ShutdownMode(path) != 0);
            // The message named the file that holds its data.
            const QString safety = site.data + kSet1 + QStringLiteral("scan.gbk");
            QVERIFY2(last.contains(safety), qPrintable(last));
            const QString look = site.root.filePath(QStringLiteral("look.gdb"));
            QVERIFY_THROWS_NO_EXCEPTION(RestoreInto(safety, look, server.chopped(1)));
            QVERIFY(HasLaterRow(server + look));
        }
    }

    // What is left beside the databases: each run's copies under names of their own;
    // none of a run that replaced nothing on the server machine.
    const QString extension = client ? QStringLiteral(".gbk") : QStringLiteral(".gdb");
    QStringList copies;
    if (fault == QStringLiteral("twice"))
        copies = Names(kSet1, kThree, extension) + Names(kSet2, kThree, extension);
    else if (fault == QStringLiteral("nocopy"))
        copies = QStringList(kSet1 + QStringLiteral("tarlom.gbk"));
    else if (client && fault != QStringLiteral("damaged"))
        copies = Names(kSet1, kThree, extension);
    else if (!client && (fault == QStringLiteral("damaged")))
        copies = Names(kSet1, kThree, extension);
    QCOMPARE(SafetyCopiesIn(site.data), Sorted(copies));
    // Nothing restored is left beside the databases; a run that was cut off keeps its
    // journal for the next start, any other leaves none.
    QCOMPARE(QDir(site.data).entryList({QStringLiteral("*.qxrestore")}, QDir::Files), QStringList());
    QCOMPARE(QFileInfo::exists(JournalPath(site.program)), client && fault == QStringLiteral("killed"));
    if (fault == QStringLiteral("twice")) {
        // The first run's copies keep what was there before it; the second run's what
        // the first restored.
        for (const QString& name : kThree) {
            const QString base = name.left(name.size() - 4);
            const QString first = site.data + kSet1 + base + extension;
            const QString second = site.data + kSet2 + base + extension;
            QString firstDb = first;
            QString secondDb = second;
            if (client) {
                firstDb = site.root.filePath(QStringLiteral("first-") + name);
                secondDb = site.root.filePath(QStringLiteral("second-") + name);
                QVERIFY_THROWS_NO_EXCEPTION(RestoreInto(first, firstDb, server.chopped(1)));
                QVERIFY_THROWS_NO_EXCEPTION(RestoreInto(second, secondDb, server.chopped(1)));
            } else {
                QVERIFY_THROWS_NO_EXCEPTION(BringOnline(first, server.chopped(1)));
                QVERIFY_THROWS_NO_EXCEPTION(BringOnline(second, server.chopped(1)));
            }
            QVERIFY(HasLaterRow(server + firstDb));
            QVERIFY(HoldsBackup(server + secondDb, name));
        }
    }
}

void TestRestoreFaults::shadowKept_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<bool>("maintenance");
    QTest::newRow("restore, server machine") << false << false;
    QTest::newRow("restore, client machine") << true << false;
    QTest::newRow("maintenance, server machine") << false << true;
    QTest::newRow("maintenance, client machine") << true << true;
}

void TestRestoreFaults::shadowKept()
{
    // The main database has a shadow file beside it; so did the database its backup was
    // made of. The restore puts the backup's database in place with its shadow, and a
    // maintenance rebuilds it with its shadow.
    QFETCH(bool, client);
    QFETCH(bool, maintenance);
    Installation site;
    const QString server = TcpServer() + QLatin1Char(':');
    site.Configure((client ? server : QString()) + site.data + QStringLiteral("tarlom.gdb"));
    const QString main = server + site.data + QStringLiteral("tarlom.gdb");
    const QString shadow = site.data + QStringLiteral("tarlom.shd");
    for (const QString& name : kProductDatabases.mid(0, 2))
        QVERIFY(QFile::copy(m_templates + name, site.data + name));
    QVERIFY_THROWS_NO_EXCEPTION(Execute(main, {QStringLiteral("CREATE SHADOW 1 '%1'").arg(shadow)}));
    QVERIFY(QFileInfo::exists(shadow));
    const QString tarlomBackup = site.root.filePath(BackupFileName(QStringLiteral("tarlom.gdb")));
    QVERIFY_THROWS_NO_EXCEPTION(BackUp(site.data + QStringLiteral("tarlom.gdb"), tarlomBackup));
    for (const QString& name : kProductDatabases.mid(0, 2))
        QVERIFY_THROWS_NO_EXCEPTION(Execute(server + site.data + name, {QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')").arg(kLaterPartnerId)}));
    if (!maintenance && client) {
        const QStringList log{site.data + BackupFileName(QStringLiteral("tarlom.gdb")), site.data + BackupFileName(QStringLiteral("scan.gdb"))};
        QVERIFY(QFile::copy(tarlomBackup, log[0]) && QFile::copy(Backup(QStringLiteral("scan.gdb")), log[1]));
        QVERIFY(WriteFile(site.BackupLog(), log.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"));
    } else if (!maintenance) {
        MakeArchive(site.Backups() + kArchive, {{tarlomBackup, BackupFileName(QStringLiteral("tarlom.gdb"))},
                                                {Backup(QStringLiteral("scan.gdb")), BackupFileName(QStringLiteral("scan.gdb"))}});
    }

    TRecordingView view;
    view.answers << true << true;
    if (maintenance) {
        TMaintenanceRequest request;
        request.settings = Discover(site.program);
        RunMaintenance(request, view);
    } else {
        RunRestore(site.program, site.Backups(), client, view);
    }

    // The maintenance's own question (whether to start it) is the window's; the run
    // asks nothing when nobody is registered.
    const QString success = QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!");
    QVERIFY2(view.boxes.size() == 1, qPrintable(view.boxes.join(QStringLiteral("\n---\n"))));
    QCOMPARE(view.boxes.last(), maintenance ? success : kRestoreConfirm);
    QCOMPARE(ShutdownMode(main), 0);
    QCOMPARE(ShadowFiles(main), QStringList(shadow));
    QVERIFY(QFileInfo(shadow).isFile());
    if (maintenance) {
        QVERIFY(HasLaterRow(main));
    } else {
        QVERIFY(!HasLaterRow(main));
        QVERIFY(QueryInteger(main, QStringLiteral("SELECT count(*) FROM partner")) > 0);
    }
    // Nothing of the old shadow is left aside.
    QCOMPARE(QDir(site.data).entryList({QStringLiteral("OLD_*.shd")}, QDir::Files), QStringList());
}

void TestRestoreFaults::lyingArchives_data()
{
    // entries: the archive's backup files (source backup of a database, entry name);
    // refusal: how the refusal begins, empty when the restore goes through.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("refusal");
    const QString tarlom = BackupFileName(QStringLiteral("tarlom.gdb"));
    const QString scan = BackupFileName(QStringLiteral("scan.gdb"));
    QTest::newRow("another database's backup under the main database's name")
        << QStringList({QStringLiteral("scan.gdb"), QStringLiteral("scan.gdb")}) << QStringList({tarlom, scan})
        << QStringLiteral("A(z) ");
    QTest::newRow("two entries for one database")
        << QStringList({QStringLiteral("tarlom.gdb"), QStringLiteral("tarlom.gdb")}) << QStringList({tarlom, kStamp + QStringLiteral(".gbk")})
        << QStringLiteral("");
    QTest::newRow("an operator's file with an entry's name beside the program")
        << QStringList({QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb")}) << QStringList({tarlom, scan}) << QString();
}

void TestRestoreFaults::lyingArchives()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, entries);
    QFETCH(QString, refusal);
    Installation site;
    site.Configure(TcpServer().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")) + QLatin1Char(':') + site.data +
                   QStringLiteral("tarlom.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2), TcpServer() + QLatin1Char(':')));
    QList<QPair<QString, QString>> archive;
    for (int i = 0; i < entries.size(); ++i)
        archive << qMakePair(Backup(sources[i]), entries[i]);
    MakeArchive(site.Backups() + kArchive, archive);
    // The operator's own files of those names, in the program folder: never touched.
    const QByteArray mine = "the operator's own file";
    for (const QString& entry : entries)
        QVERIFY(WriteFile(site.program + entry, mine));

    TRecordingView view;
    view.answers << true;
    const TRestoreOutcome outcome = RunRestore(site.program, site.Backups(), false, view);

    for (const QString& entry : entries)
        QCOMPARE(ReadAll(site.program + entry), mine);
    const bool refused = !refusal.isNull();
    QCOMPARE(outcome.record.result, refused ? TOperationResult::Failure : TOperationResult::Success);
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        const QString path = TcpServer() + QLatin1Char(':') + site.data + name;
        QCOMPARE(ShutdownMode(path), 0);
        QCOMPARE(HasLaterRow(path), refused);
    }
    if (refused) {
        // Said before anything was shut down: no state list, every database as it was.
        QVERIFY2(view.boxes.size() == 3, qPrintable(view.boxes.join(QStringLiteral("\n---\n"))));
        QVERIFY2(view.boxes[1].contains(QStringLiteral("tarlom.gdb")), qPrintable(view.boxes[1]));
        QCOMPARE(view.boxes[2], kInterrupted);
        QCOMPARE(SafetyCopiesIn(site.data), QStringList());
    }
    QCOMPARE(QDir(site.data).entryList({QStringLiteral(".qxkicsomagolas-*")}, QDir::Dirs | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestRestoreFaults)
#include "TestRestoreFaults.moc"
