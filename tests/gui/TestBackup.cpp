// The backup operation on the real window, offscreen, with real databases and real
// archives: on the server machine (bare paths: the local protocol, which reaches the
// private server), on a client machine (TCP to the private server), manual, automatic,
// maintenance, and the ways a run fails.

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Zip.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/RecordingView.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"
#include "wizard/core/BackupRun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;
using namespace TestKit;
using WindowKit::Rows;

namespace {

// Every backup made here is stamped 17 May 2024 14:30 with version 5.10.12.3.
const QString kStamp = QStringLiteral("QX2405171430v5_10_12");
const QString kArchiveName = kStamp + QStringLiteral(".zip");
const QString kExistsQuestion = QStringLiteral("Az állomány már létezik.\rFelül kívánja írni?");
const QString kAborted = QStringLiteral("A mentési folyamat megszakadt!\rOperation aborted");
const QString kBackupFailed = QStringLiteral("Hiba történt az adatbázis mentése közben!\r");
const QString kNothingToBackUp = kBackupFailed + QStringLiteral("Nem található menthető adatbázis.");

// How a run starts where the backup button is disabled (no database was found).
enum TRunStart { rsCommandLine, rsAutomatic, rsMaintenance };

QString BackupFile(const QString& folder, const QString& database)
{
    return folder + kStamp + QLatin1Char('-') + database.left(database.indexOf(QLatin1Char('.'))) + QStringLiteral(".gbk");
}

// The database backup files of a folder.
QStringList BackupFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.gbk")}, QDir::Files | QDir::System, QDir::Name);
}


// An installation of the product: a program folder with "Tarlom.ini", a network folder
// with the product's files, a data folder with copies of the template databases.
struct Installation {
    QTemporaryDir root;
    QString program, network, data;

    Installation()
    {
        program = root.filePath(QStringLiteral("program")) + QLatin1Char('/');
        network = root.filePath(QStringLiteral("network")) + QLatin1Char('/');
        data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
        for (const QString& folder : {program, network, data})
            QDir().mkpath(folder);
        WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n");
        WriteFile(network + QStringLiteral("avconfig_1.ini"), "[Av]\r\nA=1\r\n");
        WriteFile(network + QStringLiteral("avconfig_2.ini"), "[Av]\r\nA=2\r\n");
        WriteFile(network + QStringLiteral("other.ini"), "[Other]\r\n");
    }
    // databasePath: the connection path of the main database, or empty for the bare
    // path of this machine's data folder.
    void Configure(const QString& databasePath = QString())
    {
        const QString path = databasePath.isEmpty() ? data + QStringLiteral("tarlom.gdb") : databasePath;
        WriteFile(program + QStringLiteral("Tarlom.ini"), QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(path, network).toUtf8());
    }
    void CopyDatabases(const QString& templates, const QStringList& names)
    {
        for (const QString& name : names)
            QFile::copy(templates + name, data + name);
    }
    QString ServerIni() const { return network + QStringLiteral("TarlomServer.ini"); }
    QString BackupLog() const { return network + QStringLiteral("Backup.log"); }
    QString Archive() const { return program + QStringLiteral("mentések/") + kArchiveName; }
};

std::unique_ptr<TfrmMain> OpenWindow(Installation& installation)
{
    return WindowKit::OpenWindow(installation.program);
}

// The operator's road: backup button, Next ("Tovább"), Next ("Indítás").
void RunManualBackup(TfrmMain& form)
{
    QTest::mouseClick(form.ui->btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
}

// Whatever the outcome, a run hands the window back.
void VerifyRunEnded(TfrmMain& form, TWizardStep step)
{
    QCOMPARE(int(form.Wizard->FStep), int(step));
    QVERIFY(form.isEnabled());
    QVERIFY(form.menuitemQuit->isEnabled());
    QVERIFY(!form.Wizard->FCommandLineBackup);
    QVERIFY(!form.ui->btnNext->isHidden());
}

// Prepares a server (connection prefix "host/port:") on which the application account
// owns the first two product databases in folder and the administrator's password is
// no longer the product's.
void MakeApplicationAccountServer(const QString& prefix, const QString& folder)
{
    const QString bootstrap = prefix + folder + QStringLiteral("bootstrap.fdb");
    CreateDatabase(bootstrap, {});
    Execute(bootstrap, {QStringLiteral("create user qxuser password 'quorbanti' using plugin Srp"),
                        QStringLiteral("grant create database to user qxuser")});
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        TIBDatabase db;
        db.DatabaseName = prefix + folder + name;
        db.Params = AppParams();
        db.CreateDatabase();
        TIBQuery query(db);
        for (const QString& sql : ProductSchema() + ProductRows()) {
            query.SQL = sql;
            query.ExecSQL();
            db.DefaultTransaction().Commit();
        }
        db.Close();
    }
    Execute(bootstrap, {QStringLiteral("alter user sysdba password 'masik' using plugin Srp"),
                        QStringLiteral("alter user sysdba password 'masik' using plugin Legacy_UserManager")});
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverMachineBackup_data();
    void serverMachineBackup();
    void automaticBackup();
    void existingArchive_data();
    void existingArchive();
    void clientMachineBackup();
    void maintenanceVariant_data();
    void maintenanceVariant();
    void databaseDisappears_data();
    void databaseDisappears();
    void serverWritesNoFile();
    void packingFails();
    void archiveFailsItsCheck();
    void targetFolderCannotBeMade();
    void noDatabaseFound_data();
    void noDatabaseFound();
    void applicationAccountLogin();

private:
    QTemporaryDir m_dir;
    QString m_templates;  // the product databases, made once and copied into installations
};

void TestBackup::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 3)));
}

void TestBackup::cleanupTestCase() { SetClockForTesting({}); }

void TestBackup::serverMachineBackup_data()
{
    QTest::addColumn<bool>("serverIni");
    QTest::newRow("with the product's server file") << true;
    QTest::newRow("without it") << false;
}

void TestBackup::serverMachineBackup()
{
    QFETCH(bool, serverIni);
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 3));
    if (serverIni)
        QVERIFY(WriteFile(site.ServerIni(), "; a termék beállításai\r\n[Szerver]\r\nNev=SRV\r\n[Mentes]\r\nIdopont=2024.01.02\r\n"));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QVERIFY(form->Wizard->FServerMachine);
    RunManualBackup(*form);

    QCOMPARE(messages.shown, QStringList());
    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(ui.pageMain->currentWidget(), ui.tabBackupProgress);
    QCOMPARE(ui.btnNext->text(), QStringLiteral("Befejezés"));
    QCOMPARE(ui.labBackupProgress->text(), QStringLiteral("Biztonsági mentés helye: ") + site.Archive());
    QCOMPARE(Rows(ui.listviewBackupProgress),
             QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész"),
                          QStringLiteral("qxkeszpenz.gdb mentése|kész"), kArchiveName + QStringLiteral(" fájlba tömörítés|kész")}));
    // The server's output went through the line below the list.
    QVERIFY2(ui.labProgress->text().startsWith(QStringLiteral("Mentés: ")), qPrintable(ui.labProgress->text()));

    // The product's files, then the backup files in database order, under bare names.
    QCOMPARE(ZipListEntries(site.Archive()),
             QStringList({QStringLiteral("tarlom.reg"), QStringLiteral("avconfig_1.ini"), QStringLiteral("avconfig_2.ini"),
                          BackupFile({}, QStringLiteral("tarlom.gdb")), BackupFile({}, QStringLiteral("scan.gdb")),
                          BackupFile({}, QStringLiteral("qxkeszpenz.gdb"))}));
    QCOMPARE(BackupFilesIn(site.data), QStringList());
    QVERIFY(!QFileInfo::exists(site.BackupLog()));

    if (serverIni) {
        const QString text = QString::fromUtf8(ReadAll(site.ServerIni()));
        QCOMPARE(text, QStringLiteral("; a termék beállításai\r\n[Szerver]\r\nNev=SRV\r\n[Mentes]\r\nIdopont=2024.05.17\r\n"
                                      "Szamitogep=%1\r\nUserID=42\r\n")
                           .arg(GetLocalHostName()));
    } else {
        QVERIFY(!QFileInfo::exists(site.ServerIni()));
    }

    // The backup is real: the server restores it, rows and Hungarian text intact.
    QTemporaryDir restored;
    const QStringList extracted = ZipExtract(site.Archive(), restored.path(), QStringLiteral("*-scan.gbk"));
    QCOMPARE(extracted.size(), 1);
    const QString database = restored.filePath(QStringLiteral("scan.gdb"));
    TIBRestoreService restore;
    restore.Protocol = TProtocol::Local;
    restore.ServerName = QStringLiteral("localhost");
    restore.Params = AdminParams();
    restore.DatabaseName = QStringList{database};
    restore.BackupFile = extracted;
    QVERIFY_THROWS_NO_EXCEPTION(restore.RunToEnd({}));
    QCOMPARE(QueryInteger(database, QStringLiteral("SELECT id FROM szamla WHERE vevo = 'Őrségi Ügyvédi Iroda'")), 2);
    QCOMPARE(QueryInteger(database, QStringLiteral("SELECT count(*) FROM partner")), 3);
}

void TestBackup::automaticBackup()
{
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    // The automatic backups' folder must be there (a share that is not mounted must
    // not turn into a local folder): the operator made it.
    const QString folder = site.root.filePath(QStringLiteral("automatikus/mentések"));
    QVERIFY(QDir().mkpath(folder));
    ui.editAutoSaveDirectory->setPath(folder);
    ui.listviewBackupProgress->clear();

    form->Wizard->StartAutoSave();

    QCOMPARE(messages.shown, QStringList());
    VerifyRunEnded(*form, wsAutoSaveDone);
    QCOMPARE(ui.btnNext->text(), QStringLiteral("Befejezés (30)"));
    const QString archive = folder + QLatin1Char('/') + kArchiveName;
    QCOMPARE(ZipListEntries(archive, QStringLiteral("*.gbk")),
             QStringList({BackupFile({}, QStringLiteral("tarlom.gdb")), BackupFile({}, QStringLiteral("scan.gdb"))}));
    QCOMPARE(Rows(ui.listviewAutoSaveProgress),
             QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész"),
                          kArchiveName + QStringLiteral(" fájlba tömörítés|kész")}));
    QCOMPARE(ui.listviewBackupProgress->topLevelItemCount(), 0);
    QVERIFY(!QFileInfo::exists(site.Archive()));
    QCOMPARE(BackupFilesIn(site.data), QStringList());
}

void TestBackup::existingArchive_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("Yes replaces it") << true;
    QTest::newRow("No aborts") << false;
}

void TestBackup::existingArchive()
{
    QFETCH(bool, overwrite);
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    const QByteArray old = "an archive of the same minute";
    QVERIFY(WriteFile(site.Archive(), old));

    MsgRecorder messages;
    messages.answers << overwrite;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    RunManualBackup(*form);
    VerifyRunEnded(*form, wsBackupDone);

    if (overwrite) {
        // Asked once, before the first database, not again for the second.
        QCOMPARE(messages.shown, QStringList(kExistsQuestion));
        QCOMPARE(messages.kinds, QList<TMsgKind>({TMsgKind::Confirm}));
        QCOMPARE(ZipListEntries(site.Archive(), QStringLiteral("*.gbk")).size(), 2);
        QCOMPARE(Rows(ui.listviewBackupProgress).last(), kArchiveName + QStringLiteral(" fájlba tömörítés|kész"));
    } else {
        QCOMPARE(messages.shown, QStringList({kExistsQuestion, kAborted}));
        QCOMPARE(messages.kinds, QList<TMsgKind>({TMsgKind::Confirm, TMsgKind::Error}));
        QCOMPARE(ReadAll(site.Archive()), old);
        QCOMPARE(Rows(ui.listviewBackupProgress), QStringList(QStringLiteral("tarlom.gdb mentése|folyamatban...")));
        QCOMPARE(BackupFilesIn(site.data), QStringList());
    }
}

void TestBackup::clientMachineBackup()
{
    Installation site;
    site.Configure(TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 3));
    const QByteArray oldLog = "D:\\DATA\\QX2405161200v5_10_12-tarlom.gbk\r\n";
    QVERIFY(WriteFile(site.BackupLog(), oldLog));
    QVERIFY(WriteFile(site.ServerIni(), "[Mentes]\r\n"));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QVERIFY(!form->Wizard->FServerMachine);
    QCOMPARE(form->Wizard->FDatabases, kProductDatabases.mid(0, 3));
    RunManualBackup(*form);

    QCOMPARE(messages.shown, QStringList());
    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(ui.labBackupProgress->text(), QStringLiteral("Biztonsági mentés helye: ") + site.data);
    QCOMPARE(Rows(ui.listviewBackupProgress),
             QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész"),
                          QStringLiteral("qxkeszpenz.gdb mentése|kész")}));
    // No archive: the files stay on the server beside the databases, and the log
    // lists their server-side paths in database order after what it held.
    QVERIFY(!QFileInfo::exists(site.Archive()));
    QStringList made;
    for (const QString& name : kProductDatabases.mid(0, 3))
        made << BackupFile(site.data, name);
    QCOMPARE(BackupFilesIn(site.data), QStringList({QFileInfo(made[2]).fileName(), QFileInfo(made[1]).fileName(), QFileInfo(made[0]).fileName()}));
    QCOMPARE(ReadAll(site.BackupLog()), oldLog + made.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    QVERIFY(QString::fromUtf8(ReadAll(site.ServerIni())).contains(QStringLiteral("UserID=42")));

    // The same minute again (another client machine, say): the log holds the names, so
    // this run takes the next minute's, and both runs' files stay.
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    RunManualBackup(*form);
    QCOMPARE(messages.shown, QStringList());
    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(form->Wizard->FBackupName, QStringLiteral("QX2405171431v5_10_12"));
    QStringList next;
    for (const QString& name : kProductDatabases.mid(0, 3))
        next << QString(BackupFile(site.data, name)).replace(QStringLiteral("1430"), QStringLiteral("1431"));
    QCOMPARE(BackupFilesIn(site.data).size(), 6);
    QCOMPARE(ReadAll(site.BackupLog()), oldLog + (made + next).join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

void TestBackup::maintenanceVariant_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("server machine") << true;
    QTest::newRow("client machine") << false;
}

void TestBackup::maintenanceVariant()
{
    QFETCH(bool, server);
    Installation site;
    site.Configure(server ? QString() : TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    const QByteArray serverIni = "[Mentes]\r\nIdopont=2024.01.02\r\n";
    QVERIFY(WriteFile(site.ServerIni(), serverIni));
    // A manual backup of the same minute: the maintenance makes no archive, so it
    // neither asks about this one nor deletes it.
    const QByteArray archive = "an archive of the same minute";
    QVERIFY(WriteFile(site.Archive(), archive));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& wizard = *form->Wizard;
    QCOMPARE(wizard.FServerMachine, server);

    // The backup half alone, as the maintenance runs it, through the run's own view.
    wizard.MakeBackupName();
    TBackupRequest request;
    request.settings = wizard.Snapshot();
    request.kind = TBackupKind::Maintenance;
    TRecordingView view;
    const TBackupOutcome outcome = RunBackup(request, view);
    struct {
        bool seen = true;
        QString label;
        QStringList rows, files, maintenanceFiles, backupsBeside;
        QByteArray log, serverIni;
    } handOver;
    messages.shown << view.boxes;
    handOver.label = view.place;
    handOver.rows = view.List();
    handOver.maintenanceFiles = outcome.madeFiles;
    handOver.backupsBeside = BackupFilesIn(site.data);
    handOver.log = ReadAll(site.BackupLog());
    handOver.serverIni = ReadAll(site.ServerIni());
    // What the restore half would have done with them is the maintenance's business.
    for (const QString& file : outcome.madeFiles)
        QFile::remove(file);

    QVERIFY(handOver.seen);
    QVERIFY(!messages.shown.contains(kExistsQuestion));
    QVERIFY2(!messages.shown.join(QLatin1Char('\n')).contains(kBackupFailed), qPrintable(messages.shown.join(QLatin1Char('\n'))));
    QCOMPARE(handOver.label, QStringLiteral("Adatbázis könyvtára: ") + wizard.FDatabaseDir);
    QCOMPARE(handOver.rows, QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész")}));
    const QStringList made{BackupFile(site.data, QStringLiteral("tarlom.gdb")), BackupFile(site.data, QStringLiteral("scan.gdb"))};
    QCOMPARE(handOver.maintenanceFiles, made);
    QCOMPARE(handOver.backupsBeside.size(), 2);
    QCOMPARE(handOver.log, server ? QByteArray() : made.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    QCOMPARE(ReadAll(site.Archive()), archive);
    // The backup half writes no record into the server file (the restore half then
    // raises and lowers its own flag there).
    QCOMPARE(handOver.serverIni, serverIni);
}

void TestBackup::databaseDisappears_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("server machine") << true;
    QTest::newRow("client machine") << false;
}

void TestBackup::databaseDisappears()
{
    QFETCH(bool, server);
    Installation site;
    site.Configure(server ? QString() : TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 3));
    const QByteArray serverIni = "[Mentes]\r\nIdopont=2024.01.02\r\n";
    QVERIFY(WriteFile(site.ServerIni(), serverIni));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QCOMPARE(form->Wizard->FDatabases.size(), 3);
    QVERIFY(QFile::remove(site.data + QStringLiteral("scan.gdb")));
    RunManualBackup(*form);

    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.kinds.value(0), TMsgKind::Error);
    // Found before it, gone now: the backup names it and does not begin, rather than
    // leave it out of the archive.
    QVERIFY2(messages.shown.value(0).startsWith(kBackupFailed) && messages.shown.value(0).contains(QStringLiteral("  - scan.gdb: nem található")),
             qPrintable(messages.shown.value(0)));
    QCOMPARE(Rows(ui.listviewBackupProgress), QStringList());
    // Nothing is made, packed (not even a part of the archive is left), logged or recorded.
    QCOMPARE(BackupFilesIn(site.data), QStringList());
    QCOMPARE(QDir(QFileInfo(site.Archive()).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!QFileInfo::exists(site.BackupLog()));
    QCOMPARE(ReadAll(site.ServerIni()), serverIni);
}

void TestBackup::serverWritesNoFile()
{
    // The server takes its output where the path leads, here into /dev/null: it reports
    // no error, yet no backup file exists. That is no backup.
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    const QString scanBackup = BackupFile(site.data, QStringLiteral("scan.gdb"));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    // Once the run has its name (a name already in use would not be taken).
    WindowKit::OnceRow(form->ui->listviewBackupProgress, QStringLiteral("tarlom.gdb mentése|folyamatban..."),
                       [&] { QVERIFY(QFile::link(QStringLiteral("/dev/null"), scanBackup)); });
    RunManualBackup(*form);

    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(messages.shown,
             QStringList(kBackupFailed + QStringLiteral("Az adatbázis-kiszolgáló nem jelzett hibát, mégsem jött létre a(z) %1 mentési állomány!").arg(scanBackup)));
    QCOMPARE(Rows(form->ui->listviewBackupProgress),
             QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|folyamatban...")}));
    QVERIFY(!QFileInfo::exists(site.Archive()));
}

void TestBackup::packingFails()
{
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    QVERIFY(WriteFile(site.ServerIni(), "[Mentes]\r\n"));
    // A folder where the archive should go: no archive file to ask about, and the
    // finished archive cannot take its place.
    QVERIFY(QDir().mkpath(site.Archive()));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    RunManualBackup(*form);

    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown.value(0).startsWith(QStringLiteral("Hiba történt a tömörítés közben!\r")), qPrintable(messages.shown.value(0)));
    QCOMPARE(Rows(ui.listviewBackupProgress),
             QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész"),
                          kArchiveName + QStringLiteral(" fájlba tömörítés|hiba!")}));
    QCOMPARE(ui.listviewBackupProgress->topLevelItem(2)->icon(0).cacheKey(), form->imglistListView[0].cacheKey());
    QVERIFY(ui.gaugeProgress->isHidden());
    // The run's backup files go too (they would fill the disk night after night), and
    // the message says so; the record is written all the same.
    QVERIFY2(messages.shown.value(0).contains(QStringLiteral("A mentési állományokat a program törölte.")), qPrintable(messages.shown.value(0)));
    QCOMPARE(BackupFilesIn(site.data), QStringList());
    QVERIFY(QFileInfo(site.Archive()).isDir());
    QVERIFY(QString::fromUtf8(ReadAll(site.ServerIni())).contains(QStringLiteral("Idopont=2024.05.17")));
}

void TestBackup::archiveFailsItsCheck()
{
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    // The archive is damaged between its writing and its reading back.
    SetZipWrittenHookForTesting([](const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        const char byte = static_cast<char>(file.peek(1).at(0) ^ 0x20);
        QVERIFY(file.write(&byte, 1) == 1);
    });
    struct TUnhook {
        ~TUnhook() { SetZipWrittenHookForTesting({}); }
    } unhook;

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    RunManualBackup(*form);

    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown.value(0).startsWith(QStringLiteral("Hiba történt a tömörítés közben!\rA(z) ")), qPrintable(messages.shown.value(0)));
    QVERIFY2(messages.shown.value(0).contains(QStringLiteral("archívum ellenőrzése hibát talált")), qPrintable(messages.shown.value(0)));
    QCOMPARE(Rows(ui.listviewBackupProgress).last(), kArchiveName + QStringLiteral(" fájlba tömörítés|hiba!"));
    // As for any failed packing: no archive, and no backup file left beside the databases.
    QVERIFY(!QFileInfo::exists(site.Archive()));
    QCOMPARE(QDir(QFileInfo(site.Archive()).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(BackupFilesIn(site.data), QStringList());
}

void TestBackup::targetFolderCannotBeMade()
{
    Installation site;
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 1));
    const QString blocker = site.root.filePath(QStringLiteral("file"));
    QVERIFY(WriteFile(blocker, "not a folder"));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    ui.editBackupFile->setText(blocker + QStringLiteral("/sub/") + kArchiveName);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);

    // The window's guard reports it, in the operator's language, after the run has
    // handed the window back.
    VerifyRunEnded(*form, wsBackupDone);
    QCOMPARE(messages.shown, QStringList(QStringLiteral("A(z) %1/sub/ könyvtár nem hozható létre!").arg(blocker)));
    QCOMPARE(BackupFilesIn(site.data), QStringList());
}

void TestBackup::noDatabaseFound_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("start");
    QTest::newRow("client machine, server unreachable: command line") << false << int(rsCommandLine);
    QTest::newRow("client machine, server unreachable: automatic") << false << int(rsAutomatic);
    QTest::newRow("client machine, server unreachable: maintenance") << false << int(rsMaintenance);
    QTest::newRow("server machine, database files missing: command line") << true << int(rsCommandLine);
    QTest::newRow("server machine, database files missing: automatic") << true << int(rsAutomatic);
    QTest::newRow("server machine, database files missing: maintenance") << true << int(rsMaintenance);
}

void TestBackup::noDatabaseFound()
{
    // Nothing to back up is a failed backup: no archive of the product files alone, no
    // log entry, no record of a backup that was never made.
    QFETCH(bool, server);
    QFETCH(int, start);
    Installation site;
    site.Configure(server ? QString() : QStringLiteral("127.0.0.1/%1:%2tarlom.gdb").arg(ClosedPort()).arg(site.data));
    const QByteArray log = "D:\\DATA\\QX2405161200v5_10_12-tarlom.gbk\r\n";
    const QByteArray serverIni = "[Mentes]\r\nIdopont=2024.01.02\r\n";
    QVERIFY(WriteFile(site.BackupLog(), log));
    QVERIFY(WriteFile(site.ServerIni(), serverIni));

    MsgRecorder messages;
    QStringList arguments{QStringLiteral("42"), QStringLiteral("5.10.12.3")};
    if (start == rsCommandLine)
        arguments << QStringLiteral("CreateBackup");
    TfrmMain form(TProgramEnvironment{site.program, arguments});
    form.show();
    auto& ui = *form.ui;
    QVERIFY(form.Wizard);
    auto& wizard = *form.Wizard;
    QCOMPARE(wizard.FServerMachine, server);
    QCOMPARE(wizard.FDatabases, QStringList());
    const QString autoFolder = site.root.filePath(QStringLiteral("automatikus"));
    QVERIFY(QDir().mkpath(autoFolder));
    ui.editAutoSaveDirectory->setPath(autoFolder);


    switch (start) {
    case rsCommandLine:
        // The backup starts by itself once the window is up.
        QTRY_COMPARE(int(wizard.FStep), int(wsBackupDone));
        VerifyRunEnded(form, wsBackupDone);
        QCOMPARE(ui.pageMain->currentWidget(), ui.tabBackupProgress);
        break;
    case rsAutomatic:
        wizard.StartAutoSave();
        VerifyRunEnded(form, wsAutoSaveDone);
        break;
    case rsMaintenance: {
        // The backup half as the maintenance runs it.
        wizard.LookAgainForDatabases();
        wizard.MakeBackupName();
        TBackupRequest request;
        request.settings = wizard.Snapshot();
        request.kind = TBackupKind::Maintenance;
        TRecordingView view;
        const TBackupOutcome outcome = RunBackup(request, view);
        QCOMPARE(view.boxes.size(), 1);
        QVERIFY2(view.boxes.first().startsWith(kNothingToBackUp + QLatin1Char('\r')), qPrintable(view.boxes.first()));
        QVERIFY(!outcome.facts.completed);
        QCOMPARE(outcome.madeFiles, QStringList());
        break;
    }
    }

    if (start != rsMaintenance) {
        // The real cause follows: the server that cannot be reached, the file missing.
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown.first().startsWith(kNothingToBackUp + QLatin1Char('\r')), qPrintable(messages.shown.first()));
        QVERIFY2(messages.shown.first().contains(server ? QStringLiteral("nem található") : QStringLiteral("nem érhető el")),
                 qPrintable(messages.shown.first()));
        QCOMPARE(messages.kinds, QList<TMsgKind>({TMsgKind::Error}));
        QCOMPARE(Rows(ui.listviewBackupProgress), QStringList());
        QCOMPARE(Rows(ui.listviewAutoSaveProgress), QStringList());
        QCOMPARE(ReadAll(site.ServerIni()), serverIni);
    }
    QVERIFY(!QFileInfo::exists(site.Archive()));
    QCOMPARE(QDir(autoFolder).entryList(QDir::Files), QStringList());
    QCOMPARE(ReadAll(site.BackupLog()), log);
    QCOMPARE(BackupFilesIn(site.data), QStringList());
}

void TestBackup::applicationAccountLogin()
{
    // A server of its own whose administrator has another password than the product
    // expects: only the application account gets in, and it owns the databases (a
    // backup is for the owner or the administrator). The main database is named
    // "localhost/PORT:...", so this is the server machine and the local protocol must
    // reach that port.
    QTemporaryDir state;
    std::unique_ptr<ScratchServer> scratch;
    QVERIFY_THROWS_NO_EXCEPTION(scratch = std::make_unique<ScratchServer>(state.path()));
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(MakeApplicationAccountServer(scratch->TcpServer() + QLatin1Char(':'), site.data));
    site.Configure(QStringLiteral("localhost/%1:%2tarlom.gdb").arg(scratch->Port()).arg(site.data));

    MsgRecorder messages;
    auto form = OpenWindow(site);
    QVERIFY(form->Wizard->FServerMachine);
    QVERIFY(!form->Wizard->FAdminLogin);
    QCOMPARE(form->Wizard->FDatabases.size(), 2);
    RunManualBackup(*form);

    QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join(QLatin1Char('\n'))));
    VerifyRunEnded(*form, wsBackupDone);
    // The run's services log in as the connection did at start, on the local protocol
    // to that port.
    QCOMPARE(form->Wizard->ServiceLoginParams(), QStringList({QStringLiteral("user_name=qxuser"), QStringLiteral("password=quorbanti")}));
    QCOMPARE(PreparedService<TIBConfigService>(*form->Wizard).ServerName, QStringLiteral("localhost/%1").arg(scratch->Port()));
    QCOMPARE(ZipListEntries(site.Archive(), QStringLiteral("*.gbk")).size(), 2);
}

QTEST_MAIN(TestBackup)
#include "TestBackup.moc"
