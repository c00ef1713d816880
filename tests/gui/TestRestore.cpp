// The restore operation on the real window, offscreen, with real databases, real backups
// made by the server and real archives: on the server machine (an archive of either
// form, a single backup file, a target that does not exist yet), on a client machine
// from the backup log over TCP, and the ways a run stops before or in the middle.

#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/Zip.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupNames.h"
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

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;
using WindowKit::Rows;

namespace {

const QString kInterrupted = QStringLiteral("A visszaállítási folyamat megszakadt!");
const QString kArchive = kStamp + QStringLiteral(".zip");
const QString kUserCheck = QStringLiteral("Jelenlegi adatbázis karbantartása|kész");
const QString kShutdown = QStringLiteral("Adatbázisok leállítása|kész");
const QString kSafetyCopies = QStringLiteral("Biztonsági másolat készítése|kész");
const QString kTemporaryFiles = QStringLiteral("Ideiglenes fájlok törlése|kész");

QString Restored(const QString& database)
{
    return database + QStringLiteral(" visszaállítása|kész");
}

// The database holds the data of its own backup.
bool HoldsOwnBackup(const QString& connectionPath, const QString& database)
{
    return QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner WHERE name = '%1'").arg(database)) == 1 &&
           !HasLaterRow(connectionPath);
}

std::unique_ptr<TfrmMain> OpenWindow(Installation& site)
{
    return WindowKit::OpenWindow(site.program);
}

// Server machine: the restore page with the folder in the tree and the named backup
// selected in the list.
void ChooseBackup(TfrmMain& form, const QString& folder, const QString& name)
{
    form.SetRestoreTreeFolder(folder);
    QTest::mouseClick(form.ui->btnRestoreDB, Qt::LeftButton);
    WindowKit::SelectRestoreRow(form, name);
}

// Next to the summary, "Indítás" to the restore.
void RunRestore(TfrmMain& form)
{
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
    QCOMPARE(int(form.Wizard->FStep), int(wsRestoreConfirm));
    QTest::mouseClick(form.ui->btnNext, Qt::LeftButton);
}

// Whatever the outcome, a run ends on the finished page with the window handed back.
void VerifyRunEnded(TfrmMain& form)
{
    QCOMPARE(int(form.Wizard->FStep), int(wsRestoreDone));
    QVERIFY(form.isEnabled());
    QVERIFY(form.menuitemQuit->isEnabled());
    QVERIFY(!form.ui->btnNext->isHidden());
    QCOMPARE(form.ui->btnNext->text(), QStringLiteral("Befejezés"));
}

// Packs files into an archive under the given entry names, in that order.
} // namespace

class TestRestore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void archiveOnServerMachine_data();
    void archiveOnServerMachine();
    void singleBackupFile_data();
    void singleBackupFile();
    void nothingTouched_data();
    void nothingTouched();
    void clientMachineFromLog();
    void keyboardWalk();
    void userTablesMissing();
    void backupFileGone();
    void longIndexKeysKeepTheirPages_data();
    void longIndexKeysKeepTheirPages();

private:
    QString Backup(const QString& database) const { return m_backups + BackupFileName(database); }

    QTemporaryDir m_dir;
    QString m_templates;  // the current databases, copied into each installation
    QString m_backups;    // backups of the product's databases with registered clients
};

void TestRestore::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    m_backups = m_dir.filePath(QStringLiteral("backups")) + QLatin1Char('/');
    const QString sources = m_dir.filePath(QStringLiteral("sources")) + QLatin1Char('/');
    for (const QString& folder : {m_templates, m_backups, sources})
        QVERIFY(QDir().mkpath(folder));
    for (const QString& name : kProductDatabases.mid(0, 3)) {
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(m_templates + name, ProductSchema(), ProductRows()));
        // Each backup carries its database's name, so that a backup restored into
        // another database shows.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(sources + name), ProductSchema(),
                                                   ProductRows() + UserRows() + QStringList(QStringLiteral("INSERT INTO partner VALUES (20, '%1')").arg(name))));
        QVERIFY_THROWS_NO_EXCEPTION(BackUp(sources + name, Backup(name)));
    }
    // A main database without the user tables.
    QVERIFY(QDir().mkpath(m_backups + QStringLiteral("plain")));
    // A main database without the user tables (made under its own name: a backup goes
    // only into the database it was made of).
    QVERIFY(QDir().mkpath(sources + QStringLiteral("plain")));
    QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(sources + QStringLiteral("plain/tarlom.gdb")), ProductSchema().mid(3), ProductRows()));
    QVERIFY_THROWS_NO_EXCEPTION(BackUp(sources + QStringLiteral("plain/tarlom.gdb"), m_backups + QStringLiteral("plain/") + BackupFileName(QStringLiteral("tarlom.gdb"))));
}

void TestRestore::cleanupTestCase() { SetClockForTesting({}); }

void TestRestore::archiveOnServerMachine_data()
{
    QTest::addColumn<bool>("olderForm");
    QTest::addColumn<bool>("scanExists");
    QTest::addColumn<bool>("serverIni");
    QTest::newRow("archive of the new form") << false << true << true;
    QTest::newRow("scan.gdb not there yet, no server file") << false << false << false;
    QTest::newRow("archive of the older form") << true << true << true;
}

void TestRestore::archiveOnServerMachine()
{
    QFETCH(bool, olderForm);
    QFETCH(bool, scanExists);
    QFETCH(bool, serverIni);
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, scanExists ? kProductDatabases.mid(0, 2) : kProductDatabases.mid(0, 1)));
    const QString archive = site.Backups() + kArchive;
    // The older form's scan file comes first in the archive: the names decide the order.
    if (olderForm)
        MakeArchive(archive, {{Backup(QStringLiteral("scan.gdb")), kStamp + QStringLiteral("_Scan.gbk")},
                              {Backup(QStringLiteral("tarlom.gdb")), kStamp + QStringLiteral(".gbk")},
                              {site.network + QStringLiteral("tarlom.reg"), QStringLiteral("tarlom.reg")}});
    else
        MakeArchive(archive, {{site.network + QStringLiteral("tarlom.reg"), QStringLiteral("tarlom.reg")},
                              {Backup(QStringLiteral("tarlom.gdb")), BackupFileName(QStringLiteral("tarlom.gdb"))},
                              {Backup(QStringLiteral("scan.gdb")), BackupFileName(QStringLiteral("scan.gdb"))}});
    // A backup file of the same run that merely lies in the program's folder is no part
    // of the archive: neither restored nor deleted.
    const QString stray = BackupFileName(QStringLiteral("qxkeszpenz.gdb"));
    QVERIFY(QFile::copy(Backup(QStringLiteral("qxkeszpenz.gdb")), site.program + stray));
    if (serverIni)
        QVERIFY(WriteFile(site.ServerIni(), "[Mentes]\r\nIdopont=2024.01.02\r\n"));

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QVERIFY(form->Wizard->FServerMachine);
    // The flag other programs read while the databases are replaced; one of them writes
    // into the shared file meanwhile.
    QString flagDuringRestore;
    connect(ui.listviewRestoreProgress->model(), &QAbstractItemModel::dataChanged, this, [&] {
        if (!serverIni || !flagDuringRestore.isEmpty() || !Rows(ui.listviewRestoreProgress).last().startsWith(QStringLiteral("Adatbázisok leállítása")))
            return;
        TIniFile other(site.ServerIni());
        flagDuringRestore = other.ReadString(QStringLiteral("Egyeb"), QStringLiteral("RESTORE"), QStringLiteral("none"));
        other.WriteString(QStringLiteral("Szerver"), QStringLiteral("Nev"), QStringLiteral("SRV"));
    });
    ChooseBackup(*form, site.Backups(), kArchive);
    RunRestore(*form);

    QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
    VerifyRunEnded(*form);
    QCOMPARE(ui.labRestoreProgress->text(), QStringLiteral("Visszaállítás helye: ") + site.data);
    QCOMPARE(Rows(ui.listviewRestoreProgress),
             QStringList({kUserCheck, kArchive + QStringLiteral(" kicsomagolása|kész"), kShutdown, kSafetyCopies,
                          Restored(QStringLiteral("tarlom.gdb")), Restored(QStringLiteral("scan.gdb")), kTemporaryFiles}));
    QVERIFY2(ui.labProgress->text().startsWith(QStringLiteral("Visszaállítás [scan.gdb]: ")), qPrintable(ui.labProgress->text()));
    // The run's services are made from the engine's values: the local protocol on the
    // server machine, with the administrator's login.
    const TServiceTarget service = PreparedService<TIBRestoreService>(*form->Wizard);
    QCOMPARE(service.Protocol, TProtocol::Local);
    QCOMPARE(service.ServerName, QStringLiteral("Localhost"));
    QCOMPARE(service.Params, QStringList({QStringLiteral("user_name=sysdba"), QStringLiteral("password=plinthora")}));

    // The backup's data is back in place and online; the user tables of the main
    // database are emptied.
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        const QString path = site.data + name;
        QCOMPARE(ShutdownMode(path), 0);
        QVERIFY(HoldsOwnBackup(path, name));
        QCOMPARE(PartnerCount(path), 4);
        QCOMPARE(UserRowCount(path), name == QStringLiteral("tarlom.gdb") ? 0 : 4);
    }
    QVERIFY(!QFileInfo::exists(site.data + QStringLiteral("qxkeszpenz.gdb")));
    QCOMPARE(form->Wizard->FDatabases, kProductDatabases.mid(0, 2));

    // The safety copies keep what was there before; a database that did not exist has
    // none.
    QStringList copies;
    if (scanExists)
        copies << QStringLiteral("OLD_QX2405171430v5_10_12-scan.gdb");
    copies << QStringLiteral("OLD_QX2405171430v5_10_12-tarlom.gdb");
    QCOMPARE(SafetyCopiesIn(site.data), copies);
    QVERIFY_THROWS_NO_EXCEPTION(BringOnline(site.data + copies.last()));
    QVERIFY(HasLaterRow(site.data + copies.last()));

    // The unpacked files are gone, the archive and the stray file stay.
    QCOMPARE(BackupFilesIn(site.program), QStringList(stray));
    QVERIFY(QFileInfo::exists(archive));

    if (serverIni) {
        QCOMPARE(flagDuringRestore, QStringLiteral("True"));
        QCOMPARE(TIniFile(site.ServerIni()).ReadString(QStringLiteral("Egyeb"), QStringLiteral("RESTORE"), QString()), QStringLiteral("False"));
        QVERIFY(ReadAll(site.ServerIni()).startsWith("[Mentes]\r\nIdopont=2024.01.02\r\n"));
        QCOMPARE(TIniFile(site.ServerIni()).ReadString(QStringLiteral("Szerver"), QStringLiteral("Nev"), QString()), QStringLiteral("SRV"));
    } else {
        QVERIFY(!QFileInfo::exists(site.ServerIni()));
    }
}

void TestRestore::singleBackupFile_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::newRow("a backup file of a run") << QStringLiteral("mentések");
    // The folder's name does not make a backup file an archive.
    QTest::newRow("in a folder named zip") << QStringLiteral("zip mentések");
}

void TestRestore::singleBackupFile()
{
    QFETCH(QString, folderName);
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 3)));
    const QString folder = site.program + folderName + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : kProductDatabases.mid(0, 3))
        QVERIFY(QFile::copy(Backup(name), folder + BackupFileName(name)));
    // A file of the same run that stands for no database: it goes nowhere, and every
    // other file still goes into its own database.
    QVERIFY(QFile::copy(Backup(QStringLiteral("qxkeszpenz.gdb")), folder + kStamp + QStringLiteral("-ARCHIV.GBK")));
    const QStringList files = BackupFilesIn(folder);
    QCOMPARE(files.size(), 4);

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    ChooseBackup(*form, folder, BackupFileName(QStringLiteral("scan.gdb")));
    RunRestore(*form);

    QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
    VerifyRunEnded(*form);
    // The whole run, in the order of the folder's listing; nothing unpacked or deleted.
    QStringList restored;
    for (const QString& file : files) {
        if (!DatabaseNameFromBackupFile(file).isEmpty())
            restored << Restored(DatabaseNameFromBackupFile(file));
    }
    QCOMPARE(Rows(form->ui->listviewRestoreProgress), QStringList({kUserCheck, kShutdown, kSafetyCopies}) + restored);
    for (const QString& name : kProductDatabases.mid(0, 3)) {
        QVERIFY(HoldsOwnBackup(site.data + name, name));
        QCOMPARE(UserRowCount(site.data + name), name == QStringLiteral("tarlom.gdb") ? 0 : 4);
    }
    QCOMPARE(BackupFilesIn(folder), files);
    QCOMPARE(SafetyCopiesIn(site.data).size(), 3);
}

void TestRestore::nothingTouched_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<bool>("holdOpen");
    QTest::addColumn<QString>("damage");  // of the archive: "", "garbage", "crc", "truncated"
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("shown");  // each message begins with its line
    QTest::newRow("confirmation declined") << false << kArchive << false << QString()
                                           << QStringList(QStringLiteral("A visszaállítást Ön nem engedélyezte!|hiba!"))
                                           << QStringList({kRestoreConfirm, kInterrupted});
    QTest::newRow("incompatible version")
        << true << QStringLiteral("QX2405171430v5_9_12.zip") << false << QString()
        << QStringList({kUserCheck, QStringLiteral("Adatbázisverzió nem kompatibilis|hiba!")})
        << QStringList({kRestoreConfirm, QStringLiteral("A kiválasztott adatbázis verziója nem kompatibilis a program verziójával!")});
    // The main database is held and clients are registered: the count report.
    QTest::newRow("registered clients") << true << kArchive << true << QString()
                                        << QStringList(QStringLiteral("Jelenlegi adatbázis karbantartása|hiba!"))
                                        << QStringList({kRestoreConfirm, QStringLiteral("COUNT"), kInterrupted});
    // A damaged archive: its row fails, the run ends through the general error.
    for (const QString& damage : {QStringLiteral("garbage"), QStringLiteral("crc"), QStringLiteral("truncated")})
        QTest::addRow("damaged archive: %s", qPrintable(damage))
            << true << kArchive << false << damage << QStringList({kUserCheck, kArchive + QStringLiteral(" kicsomagolása|hiba!")})
            << QStringList({kRestoreConfirm, QStringLiteral("Hiba történt az adatbázis visszaállítása során!\r")});
}

void TestRestore::nothingTouched()
{
    QFETCH(bool, answer);
    QFETCH(QString, archiveName);
    QFETCH(bool, holdOpen);
    QFETCH(QString, damage);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, shown);
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    const QString main = site.data + QStringLiteral("tarlom.gdb");
    QVERIFY_THROWS_NO_EXCEPTION(Execute(main, UserRows()));
    const QString archive = site.Backups() + archiveName;
    if (damage == QStringLiteral("garbage")) {
        QVERIFY(WriteFile(archive, "PK\x03\x04 no archive after all"));
    } else {
        MakeArchive(archive, {{Backup(QStringLiteral("tarlom.gdb")), BackupFileName(QStringLiteral("tarlom.gdb"))}});
        QByteArray bytes = ReadAll(archive);
        if (damage == QStringLiteral("crc")) {
            // The checksum of the only entry, in its local header and in the central
            // directory, no longer fits its data.
            const qsizetype central = bytes.indexOf("PK\x01\x02");
            QVERIFY(bytes.startsWith("PK\x03\x04") && central > 0);
            bytes[14] = char(bytes[14] ^ 0x55);
            bytes[central + 16] = char(bytes[central + 16] ^ 0x55);
        } else if (damage == QStringLiteral("truncated")) {
            bytes.truncate(bytes.size() / 2);
        }
        QVERIFY(WriteFile(archive, bytes));
    }
    QVERIFY(WriteFile(site.ServerIni(), "[Egyeb]\r\nRESTORE=False\r\n"));
    const int countIndex = int(shown.indexOf(QStringLiteral("COUNT")));
    if (countIndex >= 0)
        shown[countIndex] = QStringLiteral("A(z) %1 adatbázisra\r2 db Tarlom számlázó,\r1 db Tormel Kliens,\r1 db Tarlom iktató\r"
                                           "felhasználó van bejelenkezve.\rAz adatbázis visszaállításához mindenkit ki kell léptetnie!")
                                .arg(main);

    MsgRecorder messages;
    messages.answers << answer;
    auto form = OpenWindow(site);
    // A client of the product on another machine, through the server.
    TIBDatabase client;
    if (holdOpen) {
        client.DatabaseName = TcpPath(main);
        client.Params = AdminParams();
        QVERIFY_THROWS_NO_EXCEPTION(client.Open());
    }
    ChooseBackup(*form, site.Backups(), archiveName);
    RunRestore(*form);

    QCOMPARE(messages.shown.size(), shown.size());
    for (int i = 0; i < shown.size(); ++i)
        QVERIFY2(messages.shown.value(i).startsWith(shown.value(i)), qPrintable(messages.shown.value(i)));
    VerifyRunEnded(*form);
    QCOMPARE(Rows(form->ui->listviewRestoreProgress), rows);
    QVERIFY(form->ui->gaugeProgress->isHidden());
    if (holdOpen)
        client.Close();
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        QCOMPARE(ShutdownMode(site.data + name), 0);
        QVERIFY(HasLaterRow(site.data + name));
    }
    QCOMPARE(UserRowCount(main), 4);
    QCOMPARE(BackupFilesIn(site.program), QStringList());
    QCOMPARE(SafetyCopiesIn(site.data), QStringList());
    QCOMPARE(TIniFile(site.ServerIni()).ReadString(QStringLiteral("Egyeb"), QStringLiteral("RESTORE"), QString()), QStringLiteral("False"));
    QCOMPARE(form->Wizard->FDatabases, kProductDatabases.mid(0, 2));
}

void TestRestore::clientMachineFromLog()
{
    Installation site;
    site.Configure(TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    // The run's backup files lie on the server, the log names them as the server sees them.
    QStringList entries{site.data + BackupFileName(QStringLiteral("tarlom.gdb"), QStringLiteral("QX2405161200v5_10_12"))};
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        QVERIFY(QFile::copy(Backup(name), site.data + BackupFileName(name)));
        entries << site.data + BackupFileName(name);
    }
    QVERIFY(WriteFile(site.BackupLog(), entries.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"));

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QVERIFY(!form->Wizard->FServerMachine);
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    QCOMPARE(ui.listboxRestoreFile->currentItem()->text(), QStringLiteral(">>> 2024.05.17 14:30 (v5.10.12) <<<"));
    RunRestore(*form);

    QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
    VerifyRunEnded(*form);
    QCOMPARE(Rows(ui.listviewRestoreProgress),
             QStringList({kUserCheck, kShutdown, kSafetyCopies, Restored(QStringLiteral("tarlom.gdb")), Restored(QStringLiteral("scan.gdb"))}));
    const TServiceTarget service = PreparedService<TIBRestoreService>(*form->Wizard);
    QCOMPARE(service.Protocol, TProtocol::TCP);
    QCOMPARE(service.ServerName, TcpServer());
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        QVERIFY(HoldsOwnBackup(TcpPath(site.data + name), name));
        QCOMPARE(ShutdownMode(TcpPath(site.data + name)), 0);
    }
    QCOMPARE(UserRowCount(TcpPath(site.data + QStringLiteral("tarlom.gdb"))), 0);
    // The files stay on the server. The server backed each database up before it was
    // replaced, into the database folder, with what it held.
    const QStringList safety{QStringLiteral("OLD_QX2405171430v5_10_12-scan.gbk"), QStringLiteral("OLD_QX2405171430v5_10_12-tarlom.gbk")};
    QCOMPARE(SafetyCopiesIn(site.data), safety);
    QCOMPARE(BackupFilesIn(site.data).size(), 4);
    for (const QString& name : safety) {
        const QString look = m_dir.filePath(QStringLiteral("look-") + name + QStringLiteral(".gdb"));
        QVERIFY_THROWS_NO_EXCEPTION(RestoreInto(site.data + name, look));
        QVERIFY(HasLaterRow(TcpPath(look)));
    }
}

void TestRestore::keyboardWalk()
{
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 1)));
    QVERIFY(QDir().mkpath(site.Backups()));
    QVERIFY(QFile::copy(Backup(QStringLiteral("tarlom.gdb")), site.Backups() + BackupFileName(QStringLiteral("tarlom.gdb"))));

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    QCOMPARE(QApplication::focusWidget(), ui.btnCreateBackup);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.btnRestoreDB);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreSource));
    QCOMPARE(QApplication::focusWidget(), ui.btnNext);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreConfirm));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
    VerifyRunEnded(*form);
    QCOMPARE(Rows(ui.listviewRestoreProgress), QStringList({kUserCheck, kShutdown, kSafetyCopies, Restored(QStringLiteral("tarlom.gdb"))}));
    QVERIFY(!HasLaterRow(site.data + QStringLiteral("tarlom.gdb")));
    QCOMPARE(QApplication::focusWidget(), ui.btnNext);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
}

void TestRestore::userTablesMissing()
{
    // The restored main database has no user tables to empty: said, and the run ends
    // as a restore that has done its work.
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 1)));
    const QString folder = m_backups + QStringLiteral("plain/");

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    ChooseBackup(*form, folder, BackupFileName(QStringLiteral("tarlom.gdb")));
    RunRestore(*form);

    VerifyRunEnded(*form);
    QVERIFY2(messages.shown.size() == 2, qPrintable(messages.shown.join(QStringLiteral("\n---\n"))));
    QVERIFY2(messages.shown.value(1).startsWith(QStringLiteral("A felhasználói táblák kiürítése hibát okozott!\r")), qPrintable(messages.shown.value(1)));
    QCOMPARE(Rows(form->ui->listviewRestoreProgress),
             QStringList({kUserCheck, kShutdown, kSafetyCopies, Restored(QStringLiteral("tarlom.gdb")),
                          QStringLiteral("Hiba a felhasználói táblák ürítésekor|hiba!")}));
    QCOMPARE(ShutdownMode(site.data + QStringLiteral("tarlom.gdb")), 0);
    QVERIFY(!HasLaterRow(site.data + QStringLiteral("tarlom.gdb")));
}

void TestRestore::backupFileGone()
{
    // The log names a backup file that is no longer on the server (moved or deleted):
    // the restore fails, the database gets its safety backup back and comes online with
    // its own data; the database after it was shut down for nothing and comes back
    // online too. The last message says so.
    Installation site;
    site.Configure(TcpPath(site.data + QStringLiteral("tarlom.gdb")));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    const QStringList entries{site.data + BackupFileName(QStringLiteral("tarlom.gdb")),
                              site.data + BackupFileName(QStringLiteral("scan.gdb"))};
    QVERIFY(QFile::copy(Backup(QStringLiteral("scan.gdb")), entries.last()));
    QVERIFY(WriteFile(site.BackupLog(), entries.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"));

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    QTest::mouseClick(form->ui->btnRestoreDB, Qt::LeftButton);
    RunRestore(*form);

    VerifyRunEnded(*form);
    QCOMPARE(messages.shown.size(), 3);
    QVERIFY2(messages.shown.value(1).startsWith(QStringLiteral("Nem sikerült visszaállítani a\r") + entries.first() + QStringLiteral("-t!\rHiba: ")),
             qPrintable(messages.shown.value(1)));
    const QString safety = TcpServer() + QLatin1Char(':') + site.data + QStringLiteral("OLD_QX2405171430v5_10_12-tarlom.gbk");
    QCOMPARE(messages.shown.value(2), kInterrupted + QStringLiteral("\r\rAz adatbázisok állapota:\r"
                                                                    "  - tarlom.gdb: visszatéve a biztonsági másolatából (%1)\r"
                                                                    "  - scan.gdb: érintetlen")
                                                         .arg(safety));
    QCOMPARE(Rows(form->ui->listviewRestoreProgress),
             QStringList({kUserCheck, kShutdown, kSafetyCopies, QStringLiteral("tarlom.gdb visszaállítása|hiba!")}));
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        QCOMPARE(ShutdownMode(TcpPath(site.data + name)), 0);
        QVERIFY(HasLaterRow(TcpPath(site.data + name)));
    }
    QCOMPARE(form->Wizard->FDatabases, kProductDatabases.mid(0, 2));
    // The backup that did not restore is kept.
    QVERIFY(QFileInfo::exists(entries.last()));
}

void TestRestore::longIndexKeysKeepTheirPages_data()
{
    QTest::addColumn<bool>("forceSmallPages");
    QTest::newRow("the backup's pages") << false;
    // Forced into 8192-byte pages the index cannot be made: the box says so in the
    // server's own words, every line of them.
    QTest::newRow("8192 forced") << true;
}

void TestRestore::longIndexKeysKeepTheirPages()
{
    // A main database of 16384-byte pages whose index keys do not fit 8192: the restore
    // keeps its pages, and with them the index.
    QFETCH(bool, forceSmallPages);
    const QString templates = m_dir.filePath(QStringLiteral("wide-templates")) + QLatin1Char('/');
    const QString backups = m_dir.filePath(QStringLiteral("wide-backups")) + QLatin1Char('/');
    const QString backup = backups + BackupFileName(QStringLiteral("tarlom.gdb"));
    if (!QFileInfo::exists(backup)) {
        QVERIFY(QDir().mkpath(templates) && QDir().mkpath(backups));
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(templates + QStringLiteral("tarlom.gdb")), ProductSchema() + WideKeySchema(),
                                                   ProductRows() + WideKeyRows(), 16384));
        QVERIFY_THROWS_NO_EXCEPTION(BackUp(templates + QStringLiteral("tarlom.gdb"), backup));
    }
    Installation site;
    site.Configure();
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(templates, {QStringLiteral("tarlom.gdb")}));

    MsgRecorder messages;
    messages.answers << true;
    auto form = OpenWindow(site);
    form->Wizard->RestoreExactPageSize = forceSmallPages;
    ChooseBackup(*form, backups, BackupFileName(QStringLiteral("tarlom.gdb")));
    RunRestore(*form);

    VerifyRunEnded(*form);
    const QString main = site.data + QStringLiteral("tarlom.gdb");
    QCOMPARE(ShutdownMode(main), 0);
    QCOMPARE(PageSizeOf(main), 16384);
    QVERIFY(IndexActive(main, QStringLiteral("WIDE_S")));
    QCOMPARE(QueryInteger(main, QStringLiteral("SELECT count(*) FROM wide WHERE s STARTING WITH 'Árvíztűrő'")), 1);
    if (forceSmallPages) {
        QCOMPARE(messages.shown.size(), 3);
        QVERIFY2(messages.shown.value(1).startsWith(QStringLiteral("Nem sikerült visszaállítani a\r") + backup +
                                                    QStringLiteral("-t!\rHiba: gbak: ERROR:unsuccessful metadata update\n"
                                                                   "gbak: ERROR:    key size exceeds implementation restriction "
                                                                   "for index \"WIDE_S\"\rA hiba oka lehet:\r")),
                 qPrintable(messages.shown.value(1)));
        // The last word says that the database was never replaced: it was restored
        // beside its file, and the restore failed there.
        QVERIFY2(messages.shown.value(2).startsWith(kInterrupted + QStringLiteral("\r\rAz adatbázisok állapota:\r  - tarlom.gdb: érintetlen")),
                 qPrintable(messages.shown.value(2)));
        QCOMPARE(Rows(form->ui->listviewRestoreProgress).last(), QStringLiteral("tarlom.gdb visszaállítása|hiba!"));
        // The database as it was, and nothing left beside it.
        QCOMPARE(SafetyCopiesIn(site.data), QStringList());
        QVERIFY(!QFileInfo::exists(site.data + QStringLiteral("tarlom.gdb.qxrestore")));
        QVERIFY(HasLaterRow(main));
        return;
    }
    QCOMPARE(messages.shown, QStringList(kRestoreConfirm));
    QCOMPARE(Rows(form->ui->listviewRestoreProgress), QStringList({kUserCheck, kShutdown, kSafetyCopies, Restored(QStringLiteral("tarlom.gdb"))}));
    QVERIFY(!HasLaterRow(main));
}

QTEST_MAIN(TestRestore)
#include "TestRestore.moc"
