// Names, lists and a bad start on the real window, offscreen, with real databases: two
// machines that back up in the same minute keep apart and both restore; a stray
// backup name or log line does not block the restore pages; the databases that were
// not found at start are looked for again before a restore.

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"
#include "wizard/core/AutoSaveSchedule.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;
using WindowKit::Rows;

namespace {

const QStringList kTwo = kProductDatabases.mid(0, 2);

void RunBackup(TfrmMain& form)
{
    QTest::mouseClick(form.ui->btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
    QCOMPARE(int(form.Wizard->FStep), int(wsBackupDone));
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
}

// Server machine: the named backup in a folder of the restore browser; client machine:
// the newest run of the log. Then Next, "Indítás", and back to the start page.
void RunRestore(TfrmMain& form, const QString& folder, const QString& name)
{
    if (form.Wizard->FServerMachine)
        form.SetRestoreTreeFolder(folder);
    QTest::mouseClick(form.ui->btnRestoreDB, Qt::LeftButton);
    if (form.Wizard->FServerMachine) {
        WindowKit::SelectRestoreRow(form, name);
    }
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
    QCOMPARE(int(form.Wizard->FStep), int(wsRestoreDone));
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
}

bool HasMark(const QString& connectionPath)
{
    return QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner WHERE id = 30")) == 1;
}

} // namespace

class TestRestoreNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoMachinesInOneMinute();
    void strayEntriesDoNotBlock_data();
    void strayEntriesDoNotBlock();
    void databasesLookedForAgain_data();
    void databasesLookedForAgain();

private:
    QTemporaryDir m_dir;
    QString m_templates;
};

void TestRestoreNames::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kTwo));
}

void TestRestoreNames::cleanupTestCase() { SetClockForTesting({}); }

void TestRestoreNames::twoMachinesInOneMinute()
{
    // A client machine backs up; in the same minute the server machine does, after a
    // change. The server machine's run does not write over the client's files (nor
    // delete them after packing): it takes the next minute's names. Both restore.
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kTwo));
    QTemporaryDir clientProgram;
    const QString clientDir = clientProgram.path() + QLatin1Char('/');
    QVERIFY(WriteFile(clientDir + QStringLiteral("Tarlom.ini"),
                      QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\nnetdir=%2\r\n").arg(TcpPath(site.data), site.network).toUtf8()));

    MsgRecorder messages;
    QStringList clientFiles;
    {
        auto client = WindowKit::OpenWindow(clientDir);
        QVERIFY(!client->Wizard->FServerMachine);
        RunBackup(*client);
        for (const QString& name : kTwo)
            clientFiles << site.data + BackupFileName(name);
    }
    QCOMPARE(messages.shown, QStringList());
    QCOMPARE(BackupFilesIn(site.data).size(), 2);
    const QByteArray clientScan = ReadAll(clientFiles.last());
    for (const QString& name : kTwo)
        QVERIFY_THROWS_NO_EXCEPTION(Execute(site.data + name, {QStringLiteral("INSERT INTO partner VALUES (30, 'Második mentés előtt')")}));

    const QString laterStamp = QStringLiteral("QX2405171431v5_10_12");
    {
        auto server = WindowKit::OpenWindow(site.program);
        QVERIFY(server->Wizard->FServerMachine);
        RunBackup(*server);
        QCOMPARE(server->Wizard->FBackupName, laterStamp);
    }
    QCOMPARE(messages.shown, QStringList());
    // The client's files are still there, as it wrote them; the server machine's archive
    // holds its own, under the names of its own minute, and they are gone from beside
    // the databases.
    QCOMPARE(BackupFilesIn(site.data), QStringList({BackupFileName(QStringLiteral("scan.gdb")), BackupFileName(QStringLiteral("tarlom.gdb"))}));
    QCOMPARE(ReadAll(clientFiles.last()), clientScan);
    const QString archive = laterStamp + QStringLiteral(".zip");
    QCOMPARE(ZipListEntries(site.Backups() + archive, QStringLiteral("*.gbk")),
             QStringList({BackupFileName(QStringLiteral("tarlom.gdb"), laterStamp), BackupFileName(QStringLiteral("scan.gdb"), laterStamp)}));

    // Both restore: the client's run without the change, the archive with it.
    messages.answers << true << true;
    {
        auto client = WindowKit::OpenWindow(clientDir);
        RunRestore(*client, QString(), QString());
    }
    for (const QString& name : kTwo) {
        QCOMPARE(ShutdownMode(TcpPath(site.data + name)), 0);
        QVERIFY(!HasMark(TcpPath(site.data + name)));
    }
    {
        auto server = WindowKit::OpenWindow(site.program);
        RunRestore(*server, site.Backups(), archive);
    }
    for (const QString& name : kTwo) {
        QCOMPARE(ShutdownMode(site.data + name), 0);
        QVERIFY(HasMark(site.data + name));
    }
    QCOMPARE(messages.shown, QStringList({kRestoreConfirm, kRestoreConfirm}));
}

void TestRestoreNames::strayEntriesDoNotBlock_data()
{
    QTest::addColumn<bool>("client");
    QTest::newRow("server machine: a stray backup name in the folder") << false;
    QTest::newRow("client machine: a stray line in the log") << true;
}

void TestRestoreNames::strayEntriesDoNotBlock()
{
    QFETCH(bool, client);
    Installation site;
    site.Configure(client ? TcpPath(site.data + QStringLiteral("tarlom.gdb")) : QString());
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kTwo));
    // A backup of the current state, then a change that the restore takes away.
    QStringList files;
    for (const QString& name : kTwo) {
        files << site.data + BackupFileName(name);
        QVERIFY_THROWS_NO_EXCEPTION(BackUp(site.data + name, files.last()));
        QVERIFY_THROWS_NO_EXCEPTION(Execute(TcpPath(site.data + name), {QStringLiteral("INSERT INTO partner VALUES (30, 'Mentés után')")}));
    }
    const QString folder = site.Backups();
    QVERIFY(QDir().mkpath(folder));
    if (client) {
        QVERIFY(WriteFile(site.BackupLog(), QStringLiteral("D:\\DATA\\QX2413171430v5_10_12-tarlom.gbk\r\nrossz sor\r\n%1\r\n%2\r\nQX\r\n")
                                                .arg(files[0], files[1])
                                                .toUtf8()));
    } else {
        ZipCreate(folder + kStamp + QStringLiteral(".zip"), files);
        for (const QString& file : files)
            QVERIFY(QFile::remove(file));
        for (const QString& stray : {QStringLiteral("QX2413171430v5_10_12-scan.gbk"), QStringLiteral("QXhibas.gbk"), QStringLiteral("QX24.zip")})
            QVERIFY(WriteFile(folder + stray, "nem mentés"));
    }

    MsgRecorder messages;
    messages.answers << true;
    auto form = WindowKit::OpenWindow(site.program);
    auto& ui = *form->ui;
    if (!client)
        form->SetRestoreTreeFolder(folder);
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreSource));
    if (client) {
        QCOMPARE(ui.listboxRestoreFile->count(), 1);
        QCOMPARE(ui.listboxRestoreFile->item(0)->text(), QStringLiteral(">>> 2024.05.17 14:30 (v5.10.12) <<<"));
    } else {
        QCOMPARE(ui.listRestoreSel->topLevelItemCount(), 1);
        QCOMPARE(ui.listRestoreSel->topLevelItem(0)->text(5), kStamp + QStringLiteral(".zip"));
    }
    QVERIFY(ui.btnNext->isEnabled());
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);

    QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreDone));
    for (const QString& name : kTwo) {
        QCOMPARE(ShutdownMode(TcpPath(site.data + name)), 0);
        QVERIFY(!HasMark(TcpPath(site.data + name)));
    }
}

void TestRestoreNames::databasesLookedForAgain_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("appear");  // the databases are there by then
    QTest::newRow("restore") << QStringLiteral("restore") << true;
    QTest::newRow("automatic backup") << QStringLiteral("automatic") << true;
    QTest::newRow("automatic backup, still none") << QStringLiteral("automatic") << false;
    QTest::newRow("maintenance") << QStringLiteral("maintenance") << true;
}

void TestRestoreNames::databasesLookedForAgain()
{
    // At start the databases were not there (a server that was not up yet, say): each
    // operation looks for them again. The restore then asks before it replaces them and
    // keeps them; an automatic backup backs them up, or fails for all to see when there
    // are still none (its slot is not skipped); the maintenance runs.
    QFETCH(QString, start);
    QFETCH(bool, appear);
    Installation site;
    site.Configure();
    const QString archive = kStamp + QStringLiteral(".zip");
    QVERIFY(QDir().mkpath(site.Backups()));
    if (start == QStringLiteral("restore")) {
        QStringList files;
        for (const QString& name : kTwo) {
            files << site.root.filePath(BackupFileName(name));
            QVERIFY(QFile::copy(m_templates + name, site.root.filePath(name)));
            QVERIFY_THROWS_NO_EXCEPTION(BackUp(site.root.filePath(name), files.last()));
        }
        ZipCreate(site.Backups() + archive, files);
    }
    // Friday 14:00 is ticked, and it is Friday 14:30.
    TAutoSaveSchedule schedule;
    schedule.SetCell(5, 14, start == QStringLiteral("automatic"));
    schedule.SaveToFile(site.program + QStringLiteral("AutoSave.settings"));

    MsgRecorder messages;
    messages.answers << true;
    auto form = WindowKit::OpenWindow(site.program);
    auto& ui = *form->ui;
    QCOMPARE(form->Wizard->FDatabases, QStringList());
    if (appear)
        QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kTwo));
    if (start == QStringLiteral("restore")) {
        RunRestore(*form, site.Backups(), archive);
        QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
        QCOMPARE(Rows(ui.listviewRestoreProgress).mid(2, 2),
                 QStringList({QStringLiteral("Adatbázisok leállítása|kész"), QStringLiteral("Biztonsági másolat készítése|kész")}));
        QCOMPARE(SafetyCopiesIn(site.data).size(), 2);
    } else if (start == QStringLiteral("automatic")) {
        ui.editAutoSaveDirectory->setPath(site.Backups());
        ui.cboxAutoSave->setChecked(true);
        form->timerAutoSaveTimer();
        QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
        if (appear) {
            QCOMPARE(messages.shown, QStringList());
            QCOMPARE(ZipListEntries(site.Backups() + archive, QStringLiteral("*.gbk")).size(), 2);
        } else {
            QCOMPARE(messages.shown.size(), 1);
            QVERIFY2(messages.shown.first().startsWith(QStringLiteral("Hiba történt az adatbázis mentése közben!\rNem található menthető adatbázis.\r")),
                     qPrintable(messages.shown.first()));
            QVERIFY(!QFileInfo::exists(site.Backups() + archive));
        }
    } else {
        QTest::mouseClick(ui.btnService, Qt::LeftButton);
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown.last(), QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!"));
        QCOMPARE(ShutdownMode(site.data + QStringLiteral("tarlom.gdb")), 0);
    }
    QCOMPARE(form->Wizard->FDatabases, appear ? kTwo : QStringList());
}

QTEST_MAIN(TestRestoreNames)
#include "TestRestoreNames.moc"
