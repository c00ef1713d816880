// What an operator learns about the automatic backups, on the real window, offscreen,
// with real databases: an automatic backup that fails because its server stopped leaves
// the mark (tray picture and tooltip, "QXMentes.ini", the log) and one box at the next
// showing, also after a restart; a slot missed while the program was stopped, or passed
// on another page; the trial restore, retention and second copy after an automatic
// backup, and what happens when the check fails; the log lines of the restore and the
// maintenance; the information report's last backups.

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "support/OperationLog.h"
#include "support/Retention.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/MsgBoxes.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"
#include "wizard/core/AutoSaveSchedule.h"
#include "wizard/core/BackupAlert.h"

#include <QDir>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;
using namespace TestKit;
using RestoreKit::Installation;
using WindowKit::Rows;

namespace {

const QString kTitle = QStringLiteral("Tarlom adatbázis-karbantartó");
const QString kStamp = QStringLiteral("QX2405171430v5_10_12");
TDateTime g_now = 0;

QString Ini(const Installation& site) { return site.program + QStringLiteral("QXMentes.ini"); }

QList<TOperationRecord> LogRecords(const Installation& site)
{
    QList<TOperationRecord> records;
    for (const QString& line : QString::fromUtf8(ReadAll(OperationLogPath(site.program))).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const std::optional<TOperationRecord> record = ParseOperationLogLine(line))
            records << *record;
    }
    return records;
}

QStringList KindsAndResults(const QList<TOperationRecord>& records)
{
    QStringList list;
    for (const TOperationRecord& record : records)
        list << record.kind + QLatin1Char('|') + OperationResultText(record.result);
    return list;
}

bool ShowsPicture(const QIcon& icon, const QString& resource)
{
    return icon.pixmap(32).toImage() == QIcon(resource).pixmap(32).toImage();
}

// An installation whose databases live on a throwaway server of its own, reached over
// TCP (a client machine): stopping that server is the failure. (On the server machine
// the local protocol would fall back to the embedded engine and back up all the same.)
struct TStoppableSite {
    QTemporaryDir state;
    std::unique_ptr<ScratchServer> server;
    Installation site;

    void Start()
    {
        server = std::make_unique<ScratchServer>(state.path());
        for (const QString& name : kProductDatabases.mid(0, 2))
            CreateDatabase(server->TcpServer() + QLatin1Char(':') + site.data + name, ProductSchema(), ProductRows());
        site.Configure(server->TcpServer() + QLatin1Char(':') + site.data + QStringLiteral("tarlom.gdb"));
    }
};

}  // namespace

class TestBackupAlerts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void failedAutomaticBackup();
    void failedAutomaticBackupBoxClosesItself();
    void markSurvivesRestart();
    void missedWhileStopped();
    void missedOnAnotherPage();
    void switchedOnLateIsNoMiss();
    void checksAfterAutomaticBackup();
    void failedCheckKeepsOldArchives();
    void restoreAndMaintenanceLogged();
    void informationReport();

private:
    // A server-machine installation with two databases copied from the templates and,
    // when hours are given, those hours of Friday ticked in its schedule. Throws when a
    // database cannot be copied.
    void Prepare(Installation& site, std::initializer_list<int> fridayHours = {}) const;

    QTemporaryDir m_dir;
    QString m_templates;
};

void TestBackupAlerts::Prepare(Installation& site, std::initializer_list<int> fridayHours) const
{
    site.Configure();
    site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2));
    if (fridayHours.size() == 0)
        return;
    TAutoSaveSchedule schedule;
    for (const int hour : fridayHours)
        schedule.SetCell(5, hour, true);
    schedule.SaveToFile(site.program + QStringLiteral("AutoSave.settings"));
}

void TestBackupAlerts::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return g_now; });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
}

void TestBackupAlerts::init() { g_now = EncodeDateTime(2024, 5, 17, 14, 30, 0); }

void TestBackupAlerts::cleanupTestCase() { SetClockForTesting({}); }

void TestBackupAlerts::failedAutomaticBackup()
{
    TStoppableSite stoppable;
    QVERIFY_THROWS_NO_EXCEPTION(stoppable.Start());
    Installation& site = stoppable.site;
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    QCOMPARE(form->Wizard->FDatabases.size(), 2);
    QVERIFY(ShowsPicture(form->TrayIcon->icon(), QStringLiteral(":/tray/idle.png")));

    // The window sits in the notification area; the server stops; the hour comes.
    form->hide();
    stoppable.server.reset();
    form->Wizard->StartAutoSave();
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown.first().startsWith(QStringLiteral("Hiba történt az adatbázis mentése közben!\r")));
    // The server's own words; kept with the system's line breaks.
    const QString reason = messages.shown.first().mid(QStringLiteral("Hiba történt az adatbázis mentése közben!\r").size()).replace(QLatin1Char('\n'), QLatin1Char('\r'));

    // The mark: kept in the settings, the warning picture and its tooltip.
    const TBackupAlert alert = ReadBackupAlert(Ini(site));
    QVERIFY(alert.Active());
    QCOMPARE(alert.what, kAlertBackupFailed);
    QCOMPARE(alert.time, g_now);
    QCOMPARE(alert.reason, reason);
    QVERIFY(ShowsPicture(form->TrayIcon->icon(), QStringLiteral(":/tray/warning.png")));
    QCOMPARE(form->TrayIcon->toolTip(), BackupAlertTooltip(kTitle, alert));
    // The log's line.
    const QList<TOperationRecord> records = LogRecords(site);
    QCOMPARE(KindsAndResults(records), QStringList(kOpAutomaticBackup + QStringLiteral("|sikertelen")));
    QCOMPARE(records.first().error, QString(reason).replace(QLatin1Char('\r'), QStringLiteral(" / ")));
    QCOMPARE(records.first().databases, kProductDatabases.mid(0, 2));

    // Nothing more while the window stays hidden; the finished page goes back to the start.
    QTest::qWait(50);
    QCOMPARE(messages.shown.size(), 1);
    form->Wizard->Next();
    QVERIFY(ShowsPicture(form->TrayIcon->icon(), QStringLiteral(":/tray/warning.png")));

    // Shown again: one box tells what failed and when; answered, the mark is gone.
    form->show();
    QTRY_COMPARE(messages.shown.size(), 2);
    QCOMPARE(messages.kinds.last(), TMsgKind::Warning);
    QCOMPARE(messages.shown.last(), QStringLiteral("Az automatikus mentés nem sikerült!\rIdőpont: 2024.05.17 14:30\r") + reason);
    QVERIFY(!ReadBackupAlert(Ini(site)).Active());
    QVERIFY(!form->BackupAlert().Active());
    QCOMPARE(form->TrayIcon->toolTip(), kTitle);
    QVERIFY(ShowsPicture(form->TrayIcon->icon(), QStringLiteral(":/tray/idle.png")));
    form->hide();
    form->show();
    QTest::qWait(50);
    QCOMPARE(messages.shown.size(), 2);
}

void TestBackupAlerts::failedAutomaticBackupBoxClosesItself()
{
    // Real boxes this time, and nobody to answer them: the failure's box closes by
    // itself, the run ends and the mark is left, so the next hour's backup is not held
    // back by a box that waits for good.
    TStoppableSite stoppable;
    QVERIFY_THROWS_NO_EXCEPTION(stoppable.Start());
    qputenv("QX_TEST_UNATTENDED_MESSAGE_MS", "300");
    const TMsgSink previous = SetMsgSink({});
    InstallWindowMsgSink();
    auto form = WindowKit::OpenWindow(stoppable.site.program);
    form->hide();
    stoppable.server.reset();
    form->Wizard->StartAutoSave();
    SetMsgSink(previous);
    qunsetenv("QX_TEST_UNATTENDED_MESSAGE_MS");
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
    QVERIFY(ReadBackupAlert(Ini(stoppable.site)).Active());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestBackupAlerts::markSurvivesRestart()
{
    TStoppableSite stoppable;
    QVERIFY_THROWS_NO_EXCEPTION(stoppable.Start());
    Installation& site = stoppable.site;
    MsgRecorder messages;
    {
        auto form = WindowKit::OpenWindow(site.program);
        form->hide();
        stoppable.server.reset();
        form->Wizard->StartAutoSave();
        QCOMPARE(messages.shown.size(), 1);
        // The program ends before anybody looked at it.
    }
    QVERIFY(ReadBackupAlert(Ini(site)).Active());
    {
        auto form = WindowKit::OpenWindow(site.program);
        QTRY_COMPARE(messages.shown.size(), 2);
        QVERIFY(messages.shown.last().startsWith(QStringLiteral("Az automatikus mentés nem sikerült!\rIdőpont: 2024.05.17 14:30\r")));
    }
    QVERIFY(!ReadBackupAlert(Ini(site)).Active());
    {
        auto form = WindowKit::OpenWindow(site.program);
        QTest::qWait(50);
        QCOMPARE(messages.shown.size(), 2);
    }
}

void TestBackupAlerts::missedWhileStopped()
{
    // Friday 14 is ticked; the last automatic backup was a week before; the program
    // starts at 16:30: today's slot passed while it was stopped.
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(Prepare(site, {14}));
    QVERIFY(WriteFile(Ini(site), "[TfrmMain]\r\ncboxAutoSave_Checked=True\r\n[LastBackup]\r\nLastBackupTime=2024.05.10 14:00:05\r\n"));
    g_now = EncodeDateTime(2024, 5, 17, 16, 30, 0);

    MsgRecorder messages;
    {
        TfrmMain form(TProgramEnvironment{site.program, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}});
        form.show();
        const TBackupAlert alert = ReadBackupAlert(Ini(site));
        QVERIFY(alert.Active());
        QCOMPARE(alert.what, kAlertBackupMissed);
        QCOMPARE(form.TrayIcon->toolTip(), BackupAlertTooltip(kTitle, alert));
        QTRY_COMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.first(), QStringLiteral("Az automatikus mentés elmaradt!\rIdőpont: 2024.05.17 14:00\r"
                                                        "A program nem futott a 2024.05.17 14:00-kor esedékes mentés idején."));
        // Nothing was backed up meanwhile: the next slot is next Friday.
        QCOMPARE(DateTimeToStr(form.Wizard->FNextAutoSave), QStringLiteral("2024.05.24 14:00:00"));
    }
    // Told once: the next start says nothing of the same slot.
    g_now = EncodeDateTime(2024, 5, 17, 17, 5, 0);
    {
        auto form = WindowKit::OpenWindow(site.program);
        QTest::qWait(50);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(!ReadBackupAlert(Ini(site)).Active());
    }
}

void TestBackupAlerts::missedOnAnotherPage()
{
    // The machine sleeps through the due hour while the operator has the settings page
    // open: the first tick after it replans on whatever page, and the passed slot is told.
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(Prepare(site, {14, 18}));
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    form->ui->cboxAutoSave->setChecked(true);
    QTest::mouseClick(form->ui->btnSetAutoSave, Qt::LeftButton);
    g_now = EncodeDateTime(2024, 5, 17, 15, 10, 0);
    form->timerAutoSaveTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveSettings));
    QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), QStringLiteral("2024.05.17 18:00:00"));
    const TBackupAlert alert = ReadBackupAlert(Ini(site));
    QCOMPARE(alert.what, kAlertBackupMissed);
    QCOMPARE(alert.time, EncodeDateTime(2024, 5, 17, 14, 0, 0));
    // The operator is at the window: the box comes at once.
    QTRY_COMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown.first().startsWith(QStringLiteral("Az automatikus mentés elmaradt!\rIdőpont: 2024.05.17 14:00\r")));
    QVERIFY(!ReadBackupAlert(Ini(site)).Active());
}

void TestBackupAlerts::switchedOnLateIsNoMiss()
{
    // Friday 14 ticked, the switch off until 15:00: the slot that passed meanwhile was
    // not due, neither while the program runs nor at its next start.
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(Prepare(site, {14}));
    QVERIFY(WriteFile(Ini(site), "[LastBackup]\r\nLastBackupTime=2024.05.10 14:00:05\r\n"));
    g_now = EncodeDateTime(2024, 5, 17, 13, 0, 0);
    MsgRecorder messages;
    {
        auto form = WindowKit::OpenWindow(site.program);
        g_now = EncodeDateTime(2024, 5, 17, 15, 0, 0);
        form->ui->cboxAutoSave->setChecked(true);
        form->timerAutoSaveTimer();
        QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), QStringLiteral("2024.05.24 14:00:00"));
        g_now = EncodeDateTime(2024, 5, 17, 15, 10, 0);
        messages.answers << true;   // quit although a backup is planned
        QVERIFY(form->close());
    }
    g_now = EncodeDateTime(2024, 5, 17, 15, 20, 0);
    auto form = WindowKit::OpenWindow(site.program);
    QTest::qWait(50);
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(!ReadBackupAlert(Ini(site)).Active());
}

void TestBackupAlerts::checksAfterAutomaticBackup()
{
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(Prepare(site));
    const QString folder = site.root.filePath(QStringLiteral("automatikus")) + QLatin1Char('/');
    const QString share = site.root.filePath(QStringLiteral("megosztas")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(share));
    // An older automatic archive, and an older manual one in the same folder.
    QVERIFY(WriteFile(folder + QStringLiteral("QX2405161400v5_10_12.zip"), "PK"));
    RecordAutomaticArchive(folder, QStringLiteral("QX2405161400v5_10_12.zip"));
    QVERIFY(WriteFile(folder + QStringLiteral("QX2405101200v5_10_12.zip"), "PK"));
    QVERIFY(WriteFile(Ini(site), ("[TfrmMain]\r\neditAutoSaveDirectory_Path=" + folder + "\r\n[BackupSafety]\r\nTrialRestore=True\r\n"
                                  "KeepAutomaticArchives=1\r\nSecondCopyFolder=" + share + "\r\n").toUtf8()));

    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    form->hide();
    form->Wizard->StartAutoSave();

    QCOMPARE(messages.shown, QStringList());
    const QString archive = kStamp + QStringLiteral(".zip");
    QCOMPARE(Rows(form->ui->listviewAutoSaveProgress),
             QStringList({QStringLiteral("tarlom.gdb mentése|kész"), QStringLiteral("scan.gdb mentése|kész"),
                          archive + QStringLiteral(" fájlba tömörítés|kész"), QStringLiteral("Próba-visszaállítás|kész"),
                          QStringLiteral("Régi automatikus mentések törlése|kész"), QStringLiteral("Második példány: ") + share + QStringLiteral("|kész")}));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name),
             QStringList({QStringLiteral("QX2405101200v5_10_12.zip"), archive}));
    QCOMPARE(AutomaticArchives(folder), QStringList(archive));
    QCOMPARE(ReadAll(share + archive), ReadAll(folder + archive));
    QVERIFY(!ReadBackupAlert(Ini(site)).Active());
    QVERIFY(ShowsPicture(form->TrayIcon->icon(), QStringLiteral(":/tray/idle.png")));
    QCOMPARE(KindsAndResults(LogRecords(site)),
             QStringList({kOpTrialRestore + QStringLiteral("|sikeres"), kOpAutomaticBackup + QStringLiteral("|sikeres"),
                          kOpRetention + QStringLiteral("|sikeres"), kOpSecondCopy + QStringLiteral("|sikeres")}));
    QCOMPARE(LogRecords(site).at(2).archive, folder + QStringLiteral("QX2405161400v5_10_12.zip"));
}

void TestBackupAlerts::failedCheckKeepsOldArchives()
{
    // The new archive is damaged on its disk between the packing and its check: the
    // trial restore cannot unpack it. The archive does not count: it is renamed, joins
    // the automatic archives under that name, no old archive goes and nothing is
    // copied; the mark says so.
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(Prepare(site));
    const QString folder = site.root.filePath(QStringLiteral("automatikus")) + QLatin1Char('/');
    const QString share = site.root.filePath(QStringLiteral("megosztas")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(share));
    QVERIFY(WriteFile(folder + QStringLiteral("QX2405161400v5_10_12.zip"), "PK"));
    RecordAutomaticArchive(folder, QStringLiteral("QX2405161400v5_10_12.zip"));
    QVERIFY(WriteFile(Ini(site), ("[TfrmMain]\r\neditAutoSaveDirectory_Path=" + folder + "\r\n[BackupSafety]\r\nTrialRestore=True\r\n"
                                  "KeepAutomaticArchives=1\r\nSecondCopyFolder=" + share + "\r\n").toUtf8()));
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    const QString archive = folder + kStamp + QStringLiteral(".zip");
    const QString failed = folder + kStamp + QStringLiteral("-HIBAS.zip");
    bool damaged = false;
    const auto damageMeanwhile = [&](QTreeWidget* list) {
        damaged = false;
        return connect(list->model(), &QAbstractItemModel::dataChanged, this, [&, list] {
            if (damaged || Rows(list).last() != QStringLiteral("Próba-visszaállítás|folyamatban..."))
                return;
            // One byte inside the packed data of the main database's backup.
            QByteArray bytes = ReadAll(archive);
            const QByteArray entry = (kStamp + QStringLiteral("-tarlom.gbk")).toUtf8();
            const qsizetype data = bytes.indexOf(entry) + entry.size();
            const qsizetype at = (data + bytes.indexOf("PK\x03\x04", data)) / 2;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
            damaged = WriteFile(archive, bytes);
        });
    };
    const QMetaObject::Connection automatic = damageMeanwhile(form->ui->listviewAutoSaveProgress);
    form->hide();
    form->Wizard->StartAutoSave();
    disconnect(automatic);

    QVERIFY(damaged);
    QCOMPARE(messages.shown, QStringList());
    QCOMPARE(Rows(form->ui->listviewAutoSaveProgress).mid(3), QStringList(QStringLiteral("Próba-visszaállítás|hiba!")));
    QVERIFY(!QFileInfo::exists(archive));
    QVERIFY(QFileInfo::exists(failed));
    QCOMPARE(AutomaticArchives(folder), QStringList({QStringLiteral("QX2405161400v5_10_12.zip"), QFileInfo(failed).fileName()}));
    QCOMPARE(QDir(share).entryList(QDir::Files | QDir::Hidden), QStringList());
    const TBackupAlert alert = ReadBackupAlert(Ini(site));
    QCOMPARE(alert.what, kAlertCheckFailed);
    QVERIFY2(alert.reason.startsWith(QStringLiteral("A mentés kicsomagolása nem sikerült: ")), qPrintable(alert.reason));
    QVERIFY(ShowsPicture(form->TrayIcon->icon(), QStringLiteral(":/tray/warning.png")));
    const QList<TOperationRecord> records = LogRecords(site);
    QCOMPARE(KindsAndResults(records),
             QStringList({kOpTrialRestore + QStringLiteral("|sikertelen"), kOpAutomaticBackup + QStringLiteral("|sikertelen")}));
    QVERIFY(records.last().error.startsWith(QStringLiteral("A próba-visszaállítás hibát talált: ")));
    QCOMPARE(records.last().archive, failed);

    // The same in a manual backup is a box at once.
    messages.shown.clear();
    form->show();
    QTRY_COMPARE(messages.shown.size(), 1);   // the mark's box
    QVERIFY(QFile::remove(failed));
    const QByteArray listed = ReadAll(folder + kAutomaticArchiveList);
    form->Wizard->Next();
    damageMeanwhile(form->ui->listviewBackupProgress);
    QTest::mouseClick(form->ui->btnCreateBackup, Qt::LeftButton);
    form->ui->editBackupFile->setText(archive);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QVERIFY(damaged);
    QCOMPARE(messages.shown.size(), 2);
    QVERIFY(messages.shown.last().startsWith(QStringLiteral("A mentés ellenőrzése hibát talált, a mentés nem használható!\r")));
    QVERIFY(!ReadBackupAlert(Ini(site)).Active());
    QVERIFY(QFileInfo::exists(failed));
    // A manual archive never joins the automatic ones.
    QCOMPARE(ReadAll(folder + kAutomaticArchiveList), listed);
}

void TestBackupAlerts::restoreAndMaintenanceLogged()
{
    Installation site;
    QVERIFY_THROWS_NO_EXCEPTION(Prepare(site));
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    QTest::mouseClick(form->ui->btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    const QString archive = site.Backups() + kStamp + QStringLiteral(".zip");
    QVERIFY(QFileInfo::exists(archive));

    // A restore declined at its question, then one that runs.
    const auto restore = [&](bool answer) {
        messages.answers << answer;
        form->SetRestoreTreeFolder(site.Backups());
        QTest::mouseClick(form->ui->btnRestoreDB, Qt::LeftButton);
        QTreeWidget* list = form->ui->listRestoreSel;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(5) == kStamp + QStringLiteral(".zip")) {
                list->setCurrentItem(list->topLevelItem(i));
                list->topLevelItem(i)->setSelected(true);
            }
        }
        QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
        QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
        QCOMPARE(int(form->Wizard->FStep), int(wsRestoreDone));
        QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    };
    restore(false);
    restore(true);
    // The maintenance: its question, then the whole cycle.
    messages.answers << true;
    QTest::mouseClick(form->ui->btnService, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));

    const QList<TOperationRecord> records = LogRecords(site);
    QCOMPARE(KindsAndResults(records),
             QStringList({kOpBackup + QStringLiteral("|sikeres"), kOpRestore + QStringLiteral("|megszakítva"), kOpRestore + QStringLiteral("|sikeres"),
                          kOpMaintenance + QStringLiteral("|sikeres")}));
    QCOMPARE(records[2].archive, archive);
    QCOMPARE(records[2].size, QFileInfo(archive).size());
    QCOMPARE(records[2].databases, kProductDatabases.mid(0, 2));
    QCOMPARE(records[3].databases, kProductDatabases.mid(0, 2));
}

void TestBackupAlerts::informationReport()
{
    Installation site;
    site.Configure();
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    QString report;
    form->BuildInfoText(false, report);
    QStringList lines = report.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[6], QStringLiteral("Utolsó sikeres mentés: \t\tnincs"));
    QCOMPARE(lines[7], QStringLiteral("Utolsó sikertelen mentés: \t\tnincs"));

    TOperationRecord record;
    record.time = EncodeDateTime(2024, 5, 16, 14, 0, 2);
    record.kind = kOpAutomaticBackup;
    record.archive = QStringLiteral("/srv/mentések/QX2405161400v5_10_12.zip");
    AppendOperationLog(OperationLogPath(site.program), record);
    record.time = EncodeDateTime(2024, 5, 17, 14, 0, 3);
    record.result = TOperationResult::Failure;
    record.error = QStringLiteral("Hiba történt az adatbázis mentése közben!\runable to complete network request");
    AppendOperationLog(OperationLogPath(site.program), record);
    form->BuildInfoText(true, report);
    lines = report.split(QStringLiteral("\r\n"));
    QCOMPARE(lines[6], QStringLiteral("Utolsó sikeres mentés: 2024.05.16 14:00:02, automatikus mentés: /srv/mentések/QX2405161400v5_10_12.zip"));
    QCOMPARE(lines[7], QStringLiteral("Utolsó sikertelen mentés: 2024.05.17 14:00:03, automatikus mentés: Hiba történt az adatbázis mentése "
                                      "közben! / unable to complete network request"));
}

QTEST_MAIN(TestBackupAlerts)
#include "TestBackupAlerts.moc"
