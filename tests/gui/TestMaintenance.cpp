// The maintenance through its button on the real window, offscreen, with real
// databases: the whole cycle on the server machine and on a client machine, the
// questions and checks before it, and a backup half that fails.

#include "platform/Clock.h"
#include "platform/firebird/IBDatabase.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;
using WindowKit::Rows;

namespace {

const QString kStart = QStringLiteral(
    "A karbantartás funkció gyorsíthat az adatbázis sebességén,\rvalamint alkalmas a beragadt felhasználók kiszedére is!\r\r"
    "A karbantartás futtatásához mindenkinek ki kell lépnie az Tarlom számlázó rendszerből!\r\r"
    "Valóban el szeretné indítani a karbantartást?");
const QString kSuccess = QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!");
const QString kInUse = QStringLiteral("Az adatbázis használatban van, így a karbantartás nem lehetséges!\rKérem szóljon a felhasználóknak, "
                                      "hogy lépjenek ki a rendszerből,\rmajd futtassa ismét a karbantartást!\r");


std::unique_ptr<TfrmMain> OpenWindow(Installation& site)
{
    return WindowKit::OpenWindow(site.program);
}

// The maintenance is over, whatever happened: the start page, the window handed back.
void VerifyEnded(TfrmMain& form)
{
    QCOMPARE(int(form.Wizard->FStep), int(wsStart));
    QVERIFY(!form.Wizard->FMaintenance);
    QVERIFY(form.isEnabled());
    QVERIFY(form.menuitemQuit->isEnabled());
    QVERIFY(!form.Wizard->IBDatabase().Connected());
}

const QStringList kRestoreRows = {QStringLiteral("Jelenlegi adatbázis karbantartása|kész"), QStringLiteral("Adatbázisok leállítása|kész"),
                                  QStringLiteral("tarlom.gdb visszaállítása|kész"), QStringLiteral("scan.gdb visszaállítása|kész")};
// On the server machine the restore half keeps a file copy of each database first.
const QStringList kServerRestoreRows = {QStringLiteral("Jelenlegi adatbázis karbantartása|kész"), QStringLiteral("Adatbázisok leállítása|kész"),
                                        QStringLiteral("Biztonsági másolat készítése|kész"), QStringLiteral("tarlom.gdb visszaállítása|kész"),
                                        QStringLiteral("scan.gdb visszaállítása|kész"), QStringLiteral("Ideiglenes fájlok törlése|kész")};
const QStringList kBackupRows = {QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész")};

} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverMachine_data();
    void serverMachine();
    void clientMachine();
    void backupHalfFails();
    void restoreHalfFails_data();
    void restoreHalfFails();
    void longIndexKeysKeepTheirPages_data();
    void longIndexKeysKeepTheirPages();

private:
    QTemporaryDir m_dir;
    QString m_templates;
};

void TestMaintenance::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
}

void TestMaintenance::cleanupTestCase() { SetClockForTesting({}); }

void TestMaintenance::serverMachine_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("holdOpen");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("no registered client") << false << false << QList<bool>{true} << true << QStringList({kStart, kSuccess});
    QTest::newRow("registered clients, Yes") << true << false << QList<bool>{true, true} << true
                                             << QStringList({kStart, QStringLiteral("COUNT"), kSuccess});
    QTest::newRow("registered clients, No") << true << false << QList<bool>{true, false} << false
                                            << QStringList({kStart, QStringLiteral("COUNT")});
    QTest::newRow("start question declined") << false << false << QList<bool>{false} << false << QStringList(kStart);
    // Held by a client through the server: the file cannot be taken for the run.
    QTest::newRow("main database in use") << false << true << QList<bool>{true} << false
                                          << QStringList({kStart, kInUse + QStringLiteral("Operation aborted")});
}

void TestMaintenance::serverMachine()
{
    QFETCH(bool, registered);
    QFETCH(bool, holdOpen);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, runs);
    QFETCH(QStringList, shown);
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    const QString main = site.data + QStringLiteral("tarlom.gdb");
    if (registered)
        QVERIFY_THROWS_NO_EXCEPTION(Execute(main, UserRows()));
    const qint64 created = CreationStamp(main);
    const int countIndex = int(shown.indexOf(QStringLiteral("COUNT")));
    if (countIndex >= 0)
        shown[countIndex] = QStringLiteral("A(z) %1 adatbázisra\r2 db Tarlom számlázó,\r1 db Tormel Kliens,\r1 db Tarlom iktató\r"
                                           "azaz, 4 felhasználó van bejelenkezve (vagy beragadva) összesen.\r\r"
                                           "Az adatbázis karbantartáshoz minden felhasználónak\rki kell lépnie a rendszerből, mert egyéb esetben\r"
                                           "hibát fog jelezni a karbantartás!\r\rValóban futtatja a karbantartást?")
                                .arg(main);

    MsgRecorder messages;
    messages.answers = answers;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QVERIFY(form->Wizard->FServerMachine);
    TIBDatabase client;
    if (holdOpen) {
        client.DatabaseName = TcpPath(main);
        client.Params = AdminParams();
        QVERIFY_THROWS_NO_EXCEPTION(client.Open());
    }
    // The restore page as the restore half shows it.
    QString restoreLabel;
    bool folderShown = true;
    connect(ui.listviewRestoreProgress->model(), &QAbstractItemModel::dataChanged, this, [&] {
        restoreLabel = ui.labRestoreProgress->text();
        folderShown = !ui.labRestoreProgressFolder->isHidden();
    });
    QTest::mouseClick(ui.btnService, Qt::LeftButton);
    if (holdOpen)
        client.Close();

    QCOMPARE(messages.shown.join(QStringLiteral("\n---\n")), shown.join(QStringLiteral("\n---\n")));
    VerifyEnded(*form);
    QCOMPARE(BackupFilesIn(site.data), QStringList());
    QCOMPARE(SafetyCopiesIn(site.data), QStringList());
    QCOMPARE(ShutdownMode(main), 0);
    // The current data is kept either way.
    QVERIFY(HasLaterRow(main));
    if (runs) {
        QCOMPARE(Rows(ui.listviewBackupProgress), kBackupRows);
        QCOMPARE(Rows(ui.listviewRestoreProgress), kServerRestoreRows);
        QCOMPARE(restoreLabel, QStringLiteral("Adatbázis könyvtára: ") + site.data);
        QVERIFY(!folderShown);
        // Rebuilt by the restore, the users that were left registered gone.
        QVERIFY(CreationStamp(main) != created);
        QCOMPARE(UserRowCount(main), 0);
        QCOMPARE(form->Wizard->FDatabases, kProductDatabases.mid(0, 2));
    } else {
        QCOMPARE(ui.listviewBackupProgress->topLevelItemCount() + ui.listviewRestoreProgress->topLevelItemCount(), 0);
        QCOMPARE(CreationStamp(main), created);
        QCOMPARE(UserRowCount(main), registered ? 4 : 0);
    }
}

void TestMaintenance::clientMachine()
{
    Installation site;
    site.Configure(TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    const QString main = TcpPath(site.data + QStringLiteral("tarlom.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(Execute(main, UserRows()));
    const qint64 created = CreationStamp(main);

    MsgRecorder messages;
    messages.answers << true << true;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QVERIFY(!form->Wizard->FServerMachine);
    QTest::mouseClick(ui.btnService, Qt::LeftButton);

    QCOMPARE(messages.shown.size(), 3);
    QCOMPARE(messages.shown.last(), kSuccess);
    VerifyEnded(*form);
    QCOMPARE(Rows(ui.listviewBackupProgress), kBackupRows);
    QCOMPARE(Rows(ui.listviewRestoreProgress), kRestoreRows);
    QCOMPARE(PreparedService<TIBRestoreService>(*form->Wizard).Protocol, TProtocol::TCP);
    QVERIFY(CreationStamp(main) != created);
    QVERIFY(HasLaterRow(main));
    QCOMPARE(UserRowCount(main), 0);
    // The backup files stay on the server and in the log.
    const QStringList made{site.data + BackupFileName(QStringLiteral("tarlom.gdb")), site.data + BackupFileName(QStringLiteral("scan.gdb"))};
    QCOMPARE(BackupFilesIn(site.data).size(), 2);
    QCOMPARE(ReadAll(site.BackupLog()), made.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

void TestMaintenance::backupHalfFails()
{
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    const QString main = site.data + QStringLiteral("tarlom.gdb");
    const qint64 created = CreationStamp(main);

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QCOMPARE(form->Wizard->FDatabases.size(), 2);
    // A folder turns up under the second database's backup name once the backup has
    // begun: the server cannot write there, and the half fails.
    WindowKit::OnceRow(ui.listviewBackupProgress, QStringLiteral("scan.gdb mentése|folyamatban..."),
                       [&] { QDir().mkpath(site.data + BackupFileName(QStringLiteral("scan.gdb"))); });
    QTest::mouseClick(ui.btnService, Qt::LeftButton);

    QVERIFY2(messages.shown.size() == 3, qPrintable(messages.shown.join(QStringLiteral("\n---\n"))));
    QVERIFY2(messages.shown.value(1).startsWith(QStringLiteral("Hiba történt az adatbázis mentése közben!\r")), qPrintable(messages.shown.value(1)));
    QCOMPARE(messages.shown.value(2), QStringLiteral("Hiba történt az adatbázis visszaállítása során!\rA visszaállítandó mentésben nincs adatbázis-mentés."));
    VerifyEnded(*form);
    QCOMPARE(Rows(ui.listviewRestoreProgress), QStringList(QStringLiteral("Jelenlegi adatbázis karbantartása|kész")));
    // Nothing was restored, and the database shut down for the backup is back online;
    // the backup file made before the failure stays.
    QCOMPARE(CreationStamp(main), created);
    QCOMPARE(ShutdownMode(main), 0);
    QCOMPARE(ShutdownMode(site.data + QStringLiteral("scan.gdb")), 0);
    QVERIFY(HasLaterRow(main));
    QCOMPARE(BackupFilesIn(site.data), QStringList(BackupFileName(QStringLiteral("tarlom.gdb"))));
}

void TestMaintenance::restoreHalfFails_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<bool>("wayBack");  // the way back on a client machine works
    QTest::newRow("server machine: the safety copy goes back") << false << true;
    QTest::newRow("client machine: the maintenance's own backup goes back") << true << true;
    QTest::newRow("client machine: the way back fails too") << true << false;
}

void TestMaintenance::restoreHalfFails()
{
    // The restore half fails on the second database: its backup file is damaged the
    // moment its restore begins (a truncated backup harms the server that reads it: a
    // server of its own). On a client machine the file is whole again for the way back
    // in the first case (a failure of the moment), and stays damaged in the second.
    QFETCH(bool, client);
    QFETCH(bool, wayBack);
    QTemporaryDir state;
    std::unique_ptr<ScratchServer> scratch;
    QVERIFY_THROWS_NO_EXCEPTION(scratch = std::make_unique<ScratchServer>(state.path()));
    const QString server = scratch->TcpServer() + QLatin1Char(':');
    Installation site;
    site.Configure((client ? server : QStringLiteral("localhost/%1:").arg(scratch->Port())) + site.data + QStringLiteral("tarlom.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2), server));
    // The second database has pages of 16 KB: the way back keeps them.
    const QString scan = server + site.data + QStringLiteral("scan.gdb");
    const QString scanCopy = site.root.filePath(QStringLiteral("scan.gbk"));
    QVERIFY_THROWS_NO_EXCEPTION(BackUp(site.data + QStringLiteral("scan.gdb"), scanCopy, scratch->TcpServer()));
    QVERIFY_THROWS_NO_EXCEPTION(RestoreInto(scanCopy, site.data + QStringLiteral("scan.gdb"), scratch->TcpServer(), 16384));
    QCOMPARE(PageSize(scan), 16384);
    const QString scanBackup = site.data + BackupFileName(QStringLiteral("scan.gdb"));
    const QString whole = site.root.filePath(QStringLiteral("whole-scan.gbk"));

    MsgRecorder messages;
    messages.answers << true;
    BeforeBox mend(QStringLiteral("Nem sikerült visszaállítani a"), [&] {
        if (wayBack && client)
            QVERIFY(QFile::remove(scanBackup) && QFile::copy(whole, scanBackup));
    });
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QCOMPARE(form->Wizard->FServerMachine, !client);
    WindowKit::OnceRow(ui.listviewRestoreProgress, QStringLiteral("scan.gdb visszaállítása|folyamatban..."),
                       [&] { QVERIFY(QFile::copy(scanBackup, whole) && WriteTruncated(whole, scanBackup)); });
    QTest::mouseClick(ui.btnService, Qt::LeftButton);

    VerifyEnded(*form);
    QVERIFY2(messages.shown.size() == 3, qPrintable(messages.shown.join(QStringLiteral("\n---\n"))));
    QVERIFY(messages.shown.value(1).startsWith(QStringLiteral("Nem sikerült visszaállítani a\r") + scanBackup + QStringLiteral("-t!\r")));
    // The server machine restores beside the files and swaps only a whole set: nothing
    // was replaced. A client machine puts back the first database too, so the set is
    // never mixed, and says so.
    const QString tarlomBackup = site.data + BackupFileName(QStringLiteral("tarlom.gdb"));
    QString states;
    if (!client)
        states = QStringLiteral("  - tarlom.gdb: érintetlen\r  - scan.gdb: érintetlen");
    else if (wayBack)
        states = QStringLiteral("  - tarlom.gdb: visszatéve a biztonsági másolatából (") + server + tarlomBackup +
                 QStringLiteral(")\r  - scan.gdb: visszatéve a biztonsági másolatából (") + server + scanBackup + QLatin1Char(')');
    else
        states = QStringLiteral("  - tarlom.gdb: visszatéve a biztonsági másolatából (") + server + tarlomBackup +
                 QStringLiteral(")\r  - scan.gdb: NEM sikerült visszatenni a biztonsági másolatából! A korábbi adatai: ") + server + scanBackup;
    const QString last = messages.shown.value(2);
    QVERIFY2(last.startsWith(QStringLiteral("A visszaállítási folyamat megszakadt!\r\rAz adatbázisok állapota:\r") + states), qPrintable(last));
    QCOMPARE(last.contains(QStringLiteral("A már visszaállított adatbázisok is visszakerültek")), client);

    // The first has its data, online; the second has its old data back and is online,
    // or, when even the way back failed, stays shut down as said.
    QCOMPARE(ShutdownMode(server + site.data + QStringLiteral("tarlom.gdb")), 0);
    QVERIFY(HasLaterRow(server + site.data + QStringLiteral("tarlom.gdb")));
    if (wayBack) {
        QCOMPARE(ShutdownMode(scan), 0);
        QVERIFY(HasLaterRow(scan));
        QCOMPARE(PageSize(scan), 16384);
    } else {
        QVERIFY(last.contains(QStringLiteral("leállítva maradt")));
        QVERIFY(ShutdownMode(server + site.data + QStringLiteral("scan.gdb")) != 0);
    }
    // The backup files of a failed maintenance are kept; nothing was renamed aside, and
    // no restored file is left beside the databases.
    QCOMPARE(BackupFilesIn(site.data).size(), 2);
    QCOMPARE(SafetyCopiesIn(site.data).size(), 0);
    QCOMPARE(QDir(site.data).entryList({QStringLiteral("*.qxrestore")}, QDir::Files), QStringList());
}

void TestMaintenance::longIndexKeysKeepTheirPages_data()
{
    QTest::addColumn<bool>("serverMachine");
    QTest::newRow("server machine") << true;
    // The backup files lie on the server only: the server's output tells their pages.
    QTest::newRow("client machine") << false;
}

void TestMaintenance::longIndexKeysKeepTheirPages()
{
    // A main database of 16384-byte pages whose index keys do not fit 8192: rebuilt by
    // the maintenance with its own pages, the index active.
    QFETCH(bool, serverMachine);
    const QString templates = m_dir.filePath(QStringLiteral("wide")) + QLatin1Char('/');
    if (!QFileInfo::exists(templates + QStringLiteral("tarlom.gdb"))) {
        QVERIFY(QDir().mkpath(templates));
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(templates + QStringLiteral("tarlom.gdb"), ProductSchema() + WideKeySchema(),
                                                   ProductRows() + WideKeyRows(), 16384));
    }
    Installation site;
    const QString main = serverMachine ? site.data + QStringLiteral("tarlom.gdb") : TcpPath(site.data + QStringLiteral("tarlom.gdb"));
    site.Configure(serverMachine ? QString() : main);
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(templates, {QStringLiteral("tarlom.gdb")}));
    const qint64 created = CreationStamp(main);

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    QTest::mouseClick(form->ui->btnService, Qt::LeftButton);

    QCOMPARE(messages.shown, QStringList({kStart, kSuccess}));
    VerifyEnded(*form);
    QVERIFY(CreationStamp(main) != created);
    QCOMPARE(ShutdownMode(main), 0);
    QVERIFY(HasLaterRow(main));
    QCOMPARE(PageSizeOf(main), 16384);
    QVERIFY(IndexActive(main, QStringLiteral("WIDE_S")));
    QCOMPARE(QueryInteger(main, QStringLiteral("SELECT count(*) FROM wide WHERE s = 'tükörfúrógép'")), 1);
}


QTEST_MAIN(TestMaintenance)
#include "TestMaintenance.moc"
