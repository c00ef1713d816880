// The wizard on the real window, offscreen: every step's page, texts, buttons, focus
// and client size, walked through the transition table with buttons and Escape, on a
// server-machine installation (embedded engine) and a client-machine installation
// (TCP to the private server).

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "support/TestKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestKit;

namespace {

// An installation: a program folder with "Tarlom.ini", a network folder, a data folder.
struct Installation {
    // The temporary directory owns the whole tree. QTemporaryDir removes it when it is destroyed,
    // so each Installation cleans up its program, network and data folders together.
    QTemporaryDir root;
    // Each path ends with '/', so callers append file names directly, as in program +
    // "Tarlom.ini".
    QString program, network, data;

    // Only creates the three empty folders; "Tarlom.ini" exists only after SetDatabasePath.
    // maintenanceButtonAnswers and informationReport rely on that for their installations without
    // an ini.
    Installation()
    {
        program = root.filePath(QStringLiteral("program")) + QLatin1Char('/');
        network = root.filePath(QStringLiteral("network")) + QLatin1Char('/');
        data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
        // mkpath also creates missing parents; its result is not checked here, so a folder that
        // cannot be made shows up later as a failed WriteFile or a wrong page.
        for (const QString& folder : {program, network, data})
            QDir().mkpath(folder);
    }
    // The IBDBPath value decides which kind of machine the wizard sees. initTestCase gives the
    // server a bare file path and the client a TCP path from FbTestEnv::TcpPath. netdir always
    // points at this installation's own network folder, where "Backup.log" and "tarlom.reg" are
    // looked for.
    void SetDatabasePath(const QString& ibdbPath)
    {
        // QVERIFY inside this void helper records the failure and returns from the helper only;
        // the calling test goes on with a missing or stale ini.
        QVERIFY(WriteFile(program + QStringLiteral("Tarlom.ini"),
                  QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(ibdbPath, network).toUtf8()));
    }
};

// Expected wizard texts are passed through DisplayText before they are compared with the label's
// text, so both sides are in the same form.
QString Flat(const QString& text) { return DisplayText(text); }

} // namespace

// One fixture holds two installations built once in initTestCase. Every test opens its own window
// with OpenWindow, drives it through the widgets of form->ui or the members of form->Wizard, and
// lets the unique_ptr destroy it at the end.
class TestWizard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void transitions_data();
    void transitions();
    void inputsThatChangeNothing_data();
    void inputsThatChangeNothing();
    void startPageOnServer();
    void storedSettings();
    void backupPagesOnServer();
    void restorePagesOnServer();
    void restoreOfABackupSetShowsItsFiles();
    void automaticBackupPanelGrowsEveryPage();
    void finishCountdownReturnsToStart();
    void clientMachinePages();
    void clientWithNothingToWorkOn();
    void unreadableBackupLogLeavesAWorkingWizard();
    void escapeOnStartClosesTheWindow();
    void closeAsksWhileAnAutomaticBackupIsPlanned();
    void progressRows();
    void maintenanceButtonAnswers();
    void informationReport();
    void commandLineBackup_data();
    void commandLineBackup();

private:
    // An empty argument list is replaced by the default pair of arguments. A list with a third
    // element starts the unattended backup, as commandLineBackup shows.
    std::unique_ptr<TfrmMain> OpenWindow(Installation& installation, QStringList arguments = {});
    // Turns one token of a transitions row into the click or key a user would give. An unknown
    // token fails the test.
    void Act(TfrmMain& form, const QString& action, MsgRecorder& messages);

    // Server-machine installation: two databases opened by the embedded engine, plus an archive
    // and an older loose backup set in "mentések".
    Installation m_server;
    // Client-machine installation: one database reached over TCP and a "Backup.log" with two runs;
    // there are no local backup files.
    Installation m_client;
};

void TestWizard::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    // 17 May 2024 14:30: every backup name made here is QX2405171430v5_10_12.
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });

    // Server machine: the main database is a bare path, opened by the embedded engine.
    m_server.SetDatabasePath(m_server.data + QStringLiteral("tarlom.gdb"));
    // The main database and "scan.gdb" are both created in the data folder. startPageOnServer
    // expects FDatabases to list them in this order.
    FbTestEnv::CreateDatabase(m_server.data + QStringLiteral("tarlom.gdb"), FbTestEnv::ProductSchema(), FbTestEnv::ProductRows());
    FbTestEnv::CreateDatabase(m_server.data + QStringLiteral("scan.gdb"), FbTestEnv::ProductSchema(), FbTestEnv::ProductRows());
    // "mentések" beside the program is the folder where the backup page proposes its archive, and
    // the one whose files the restore page lists.
    const QString backups = m_server.program + QStringLiteral("mentések/");
    // The network folder's "tarlom.reg" is packed into the archive next to the two .gbk files.
    QVERIFY(WriteFile(m_server.network + QStringLiteral("tarlom.reg"), "REG"));
    QVERIFY(WriteFile(backups + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"), "gbk"));
    QVERIFY(WriteFile(backups + QStringLiteral("QX2405171430v5_10_12-scan.gbk"), "gbk"));
    // The archive for the fixed clock's minute holds the .reg file and both .gbk files. The loose
    // copies are then deleted, so for this minute the folder holds only the zip, which becomes the
    // first row of the restore list.
    ZipCreate(backups + QStringLiteral("QX2405171430v5_10_12.zip"),
              {m_server.network + QStringLiteral("tarlom.reg"), backups + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"),
               backups + QStringLiteral("QX2405171430v5_10_12-scan.gbk")});
    QFile::remove(backups + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"));
    QFile::remove(backups + QStringLiteral("QX2405171430v5_10_12-scan.gbk"));
    // An older run is stored as three loose .gbk files without an archive. It supplies rows two to
    // four of the restore list and the backup set that restoreOfABackupSetShowsItsFiles opens,
    // including a "berlet" database the server does not have.
    for (const char* database : {"tarlom", "scan", "berlet"})
        QVERIFY(WriteFile(backups + QStringLiteral("QX2405161200v5_10_12-%1.gbk").arg(QString::fromLatin1(database)), "gbk"));

    // Client machine: the main database on the private server over TCP, and a backup
    // log with two runs.
    m_client.SetDatabasePath(FbTestEnv::TcpPath(m_client.data + QStringLiteral("tarlom.gdb")));
    // The client's database is created through the same TCP path the wizard reads from its ini, so
    // both reach the private server the same way.
    FbTestEnv::CreateDatabase(FbTestEnv::TcpPath(m_client.data + QStringLiteral("tarlom.gdb")), FbTestEnv::ProductSchema(), FbTestEnv::ProductRows());
    // Three lines make two runs: two files share one name prefix and the third line has a later
    // prefix. clientMachinePages expects two list entries, the newest first, with the older one
    // holding two files.
    QVERIFY(WriteFile(m_client.network + QStringLiteral("Backup.log"),
              "D:\\DATA\\QX2405171430v5_10_12-tarlom.gbk\r\nD:\\DATA\\QX2405171430v5_10_12-scan.gbk\r\n"
              "D:\\DATA\\QX2405181200v5_10_12-tarlom.gbk\r\n"));
}

// Passing an empty function hands the clock back, so later code in the process sees real time
// again.
void TestWizard::cleanupTestCase() { SetClockForTesting({}); }

// Shows the window and waits for it to become active. Assertions on QApplication::focusWidget()
// only hold in an active window.
std::unique_ptr<TfrmMain> TestWizard::OpenWindow(Installation& installation, QStringList arguments)
{
    // Only an empty list is replaced. informationReport passes one argument on purpose, leaving
    // the version out so it is read from the program file.
    if (arguments.isEmpty())
        arguments = {QStringLiteral("42"), QStringLiteral("5.10.12.3")};
    auto form = std::make_unique<TfrmMain>(TProgramEnvironment{installation.program, arguments});
    // The window must be shown before activation; offscreen, setActiveWindow is what lets the wait
    // below succeed.
    form->show();
    QApplication::setActiveWindow(form.get());
    // A window that never activates only produces a warning, so the focus comparisons in the
    // calling test are what fail.
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("window not active");
    // The caller owns the window. Destroying the pointer at the end of a test closes it without
    // going through close().
    return form;
}

void TestWizard::Act(TfrmMain& form, const QString& action, MsgRecorder& messages)
{
    auto& ui = *form.ui;
    // Backup, restore and automatic backup are the start page's buttons; next and back are the
    // navigation buttons under every other page.
    if (action == QLatin1String("create"))
        QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    else if (action == QLatin1String("restore"))
        QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    else if (action == QLatin1String("auto"))
        QTest::mouseClick(ui.btnSetAutoSave, Qt::LeftButton);
    else if (action == QLatin1String("next"))
        QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    else if (action == QLatin1String("back"))
        QTest::mouseClick(ui.btnBack, Qt::LeftButton);
    else if (action == QLatin1String("esc"))
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
    else if (action.startsWith(QLatin1String("cancel:"))) {
        // The answer must be queued before the click, because the Cancel button asks its question
        // while the click is being handled. "cancel:yes" queues true, and any other suffix queues
        // false.
        messages.answers << action.endsWith(QLatin1String("yes"));
        // Clicking the button goes through the same confirmation as a user would, unlike
        // wizard.Cancel() in inputsThatChangeNothing.
        QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
    } else
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
}

// Each row lists actions applied from the start page, separated by spaces, then the expected step
// number, page object name, visible navigation buttons, Next caption and window height at a fixed
// width of 600.
void TestWizard::transitions_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("buttons");  // visible navigation buttons: B(ack) N(ext) C(ancel)
    QTest::addColumn<QString>("nextCaption");
    QTest::addColumn<int>("height");

    // The start page shows none of the three navigation buttons and is 420 high; every other page
    // in this table is 460 high.
    QTest::newRow("start") << "" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("0 backup -> 1") << "create" << 1 << "tabBackupSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("1 next -> 2") << "create next" << 2 << "tabBackupStart" << "BNC" << "Indítás" << 460;
    // Back, Escape and a confirmed Cancel all lead from the first backup page to the start page; a
    // refused Cancel keeps the page.
    QTest::newRow("1 back -> 0") << "create back" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("1 esc -> 0") << "create esc" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("1 cancel yes -> 0") << "create cancel:yes" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("1 cancel no stays") << "create cancel:no" << 1 << "tabBackupSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("2 back -> 1") << "create next back" << 1 << "tabBackupSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("2 esc -> 1") << "create next esc" << 1 << "tabBackupSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("2 cancel no stays") << "create next cancel:no" << 2 << "tabBackupStart" << "BNC" << "Indítás" << 460;
    QTest::newRow("2 cancel yes -> 0") << "create next cancel:yes" << 0 << "tabStart" << "" << "" << 420;
    // Next on the confirmation page runs the backup and lands on step 4; step 3 is passed through
    // while the run lasts. Only Next, captioned "Befejezés", remains.
    QTest::newRow("2 next runs -> 4") << "create next next" << 4 << "tabBackupProgress" << "N" << "Befejezés" << 460;
    QTest::newRow("4 next -> 0") << "create next next next" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("4 esc -> 0") << "create next next esc" << 0 << "tabStart" << "" << "" << 420;
    // The restore branch mirrors the backup branch with steps 5 to 8, and step 7 is passed through
    // while the restore runs.
    QTest::newRow("0 restore -> 5") << "restore" << 5 << "tabRestoreSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("5 back -> 0") << "restore back" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("5 esc -> 0") << "restore esc" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("5 cancel yes -> 0") << "restore cancel:yes" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("5 next -> 6") << "restore next" << 6 << "tabRestoreStart" << "BNC" << "Indítás" << 460;
    QTest::newRow("6 back -> 5") << "restore next back" << 5 << "tabRestoreSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("6 esc -> 5") << "restore next esc" << 5 << "tabRestoreSelect" << "BNC" << "Tovább" << 460;
    QTest::newRow("6 cancel no stays") << "restore next cancel:no" << 6 << "tabRestoreStart" << "BNC" << "Indítás" << 460;
    QTest::newRow("6 cancel yes -> 0") << "restore next cancel:yes" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("6 next runs -> 8") << "restore next next" << 8 << "tabRestoreProgress" << "N" << "Befejezés" << 460;
    QTest::newRow("8 esc -> 0") << "restore next next esc" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("8 next -> 0") << "restore next next next" << 0 << "tabStart" << "" << "" << 420;
    // The automatic backup settings page has Back and Next but no Cancel, and Next, Back and
    // Escape all return to the start page.
    QTest::newRow("0 auto -> 9") << "auto" << 9 << "tabAutoSettings" << "BN" << "Befejezés" << 460;
    QTest::newRow("9 next -> 0") << "auto next" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("9 back -> 0") << "auto back" << 0 << "tabStart" << "" << "" << 420;
    QTest::newRow("9 esc -> 0") << "auto esc" << 0 << "tabStart" << "" << "" << 420;
}

void TestWizard::transitions()
{
    QFETCH(QString, actions);
    QFETCH(int, step);
    QFETCH(QString, page);
    QFETCH(QString, buttons);
    QFETCH(QString, nextCaption);
    QFETCH(int, height);

    // Messages shown while the window opens are recorded too, because the recorder exists before
    // OpenWindow.
    MsgRecorder messages;
    // Passing step 3 runs a real backup; it replaces the archive of the same minute in
    // "mentések" with an equal one.
    const bool backupRuns = actions.startsWith(QLatin1String("create next next"));
    // The overwrite question is answered yes. The answer is queued first because the archive for
    // this minute already exists from initTestCase.
    if (backupRuns)
        messages.answers << true;
    auto form = OpenWindow(m_server);
    QVERIFY(form->Wizard);
    // SkipEmptyParts turns the empty string of the "start" row into no actions at all.
    for (const QString& action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        Act(*form, action, messages);

    auto& ui = *form->ui;
    // FStep and the page shown are compared separately, so a step that changed without its page
    // changing would fail.
    QCOMPARE(int(form->Wizard->FStep), step);
    QCOMPARE(ui.pageMain->currentWidget()->objectName(), page);
    // isHidden reflects the button's own hidden flag, independent of its parents' visibility.
    QCOMPARE(!ui.btnBack->isHidden(), buttons.contains(QLatin1Char('B')));
    QCOMPARE(!ui.btnNext->isHidden(), buttons.contains(QLatin1Char('N')));
    QCOMPARE(!ui.btnCancel->isHidden(), buttons.contains(QLatin1Char('C')));
    // Start page rows give an empty caption because Next is hidden there, so the caption is
    // checked only when one is expected.
    if (!nextCaption.isEmpty())
        QCOMPARE(ui.btnNext->text(), nextCaption);
    // The expected height is the whole window's at width 600, so panels shown below the page would
    // change it.
    QCOMPARE(form->size(), QSize(600, height));
    QCOMPARE(ui.labWizardText->text(), Flat(WizardStepText(TWizardStep(step), true)));
    // Rows answered no must also show the question; only the wizard's reaction to the answer
    // differs.
    if (actions.contains(QLatin1String("cancel")))
        QVERIFY(messages.shown.contains(QStringLiteral("Megszakítja a folyamatot?")));
    if (backupRuns) {
        // The overwrite question is the only message of a run, written with the same '\r'
        // separators as the other messages.
        QCOMPARE(messages.shown, QStringList(QStringLiteral("Az állomány már létezik.\rFelül kívánja írni?")));
        // A finished run leaves three progress rows, each with "kész" in column 1.
        QCOMPARE(ui.listviewBackupProgress->topLevelItemCount(), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(ui.listviewBackupProgress->topLevelItem(row)->text(1), QStringLiteral("kész"));
    }
}

// Each row names a step and an input under which the wizard must stay on that step and page.
void TestWizard::inputsThatChangeNothing_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("input");
    // addRow formats row names with the step's numeric value, as in "escape on N".
    for (int step : {int(wsBackupRunning), int(wsRestoreRunning), int(wsAutoSaveRunning)})
        QTest::addRow("escape on %d", step) << step << "esc";
    // For Cancel the question is still answered yes, so the rows prove that a confirmed cancel on
    // these steps changes nothing.
    for (int step : {int(wsStart), int(wsBackupDone), int(wsRestoreDone), int(wsAutoSaveDone), int(wsAutoSaveRunning)})
        QTest::addRow("cancel answered yes on %d", step) << step << "cancel";
    for (int step : {int(wsStart), int(wsAutoSaveRunning)})
        QTest::addRow("next on %d", step) << step << "next";
    for (int step : {int(wsBackupRunning), int(wsBackupDone), int(wsRestoreDone), int(wsAutoSaveDone)})
        QTest::addRow("back on %d", step) << step << "back";
}

// The step is forced through FStep and ShowStep instead of the transition buttons. Cancel, Next
// and Back are called on the wizard directly; only Escape goes through a key on the form.
void TestWizard::inputsThatChangeNothing()
{
    QFETCH(int, step);
    QFETCH(QString, input);
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& wizard = *form->Wizard;
    wizard.FStep = TWizardStep(step);
    wizard.ShowStep();
    // The page widget is recorded so the check below proves it was not swapped.
    QWidget* page = form->ui->pageMain->currentWidget();
    if (input == QLatin1String("esc")) {
        QTest::keyClick(form.get(), Qt::Key_Escape);
    } else if (input == QLatin1String("cancel")) {
        messages.answers << true;
        wizard.Cancel();
        // The question still appears even on steps where answering it changes nothing.
        QCOMPARE(messages.shown, QStringList(QStringLiteral("Megszakítja a folyamatot?")));
    } else if (input == QLatin1String("next")) {
        wizard.Next();
    } else {
        wizard.Back();
    }
    QCOMPARE(int(wizard.FStep), step);
    QCOMPARE(form->ui->pageMain->currentWidget(), page);
    // The window must stay open; Escape closes it only on the start page, as
    // escapeOnStartClosesTheWindow shows.
    QVERIFY(form->isVisible());
}

void TestWizard::startPageOnServer()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& ui = *form->ui;
    QVERIFY(form->Wizard->FServerMachine);
    // Both databases of the server's data folder are listed, the main one first.
    QCOMPARE(form->Wizard->FDatabases, QStringList({QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb")}));
    QVERIFY(ui.btnCreateBackup->isEnabled());
    // The restore button is enabled on the server without any backup log, unlike the client
    // machine in unreadableBackupLogLeavesAWorkingWizard.
    QVERIFY(ui.btnRestoreDB->isEnabled());  // server machine, even with an empty log
    // The start page gives focus to the backup button, so Enter starts a backup.
    QCOMPARE(QApplication::focusWidget(), ui.btnCreateBackup);
    // The program's own version comes from the running executable (the program carries
    // it; this test executable does not).
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("Tarlom adatbázis-karbantartó v")));
    // The version argument appears in parentheses at the end of the title.
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" (5.10.12.3)")));
    // With automatic backup off and nothing running, neither panel below the page is shown; this
    // is what keeps the start page at 420.
    QVERIFY(ui.panelProgress->isHidden());
    QVERIFY(ui.panelAutoSave->isHidden());
    QVERIFY(messages.shown.isEmpty());
}

// A fresh installation is used so that "QXMentes.ini" is missing for the first window and
// m_server's settings stay untouched.
void TestWizard::storedSettings()
{
    MsgRecorder messages;
    Installation fresh;
    // The database file is never created; this test only checks settings and never opens it.
    fresh.SetDatabasePath(fresh.data + QStringLiteral("tarlom.gdb"));
    {
        // No "QXMentes.ini": automatic backup off, no tray start, and the automatic
        // backup folder filled with "mentések" beside the program, which is created.
        auto form = OpenWindow(fresh);
        // The block scope destroys the first window before the ini below is written, so the second
        // window reads only the written file.
        QVERIFY(!form->ui->cboxAutoSave->isChecked());
        QVERIFY(!form->ui->cboxTrayIconStart->isChecked());
        QCOMPARE(form->ui->editAutoSaveDirectory->path(), fresh.program + QStringLiteral("mentések"));
        // Opening the window also creates the default automatic backup folder on disk.
        QVERIFY(QFileInfo(fresh.program + QStringLiteral("mentések")).isDir());
        // The menu item reads "Kis méret" with tray start off and "Normál méret" with it on, as
        // checked below.
        QCOMPARE(form->menuitemWindowSize->text(), QStringLiteral("Kis méret"));
    }
    // Stored values come back before the first showing.
    QVERIFY(WriteFile(fresh.program + QStringLiteral("QXMentes.ini"),
              "[TfrmMain]\r\ncboxAutoSave_Checked=True\r\neditAutoSaveDirectory_Path=/srv/mentések\r\n"
              "cboxTrayIconStart_Checked=True\r\nshelltreeRestoreSel_Width=240\r\n"
              "[LastBackup]\r\nLastBackupTime=2024.05.17 14:00:02\r\n"));
    // The values are already applied once OpenWindow returns, which includes showing the window.
    auto form = OpenWindow(fresh);
    auto& ui = *form->ui;
    QVERIFY(ui.cboxAutoSave->isChecked());
    QVERIFY(ui.cboxTrayIconStart->isChecked());
    QCOMPARE(ui.editAutoSaveDirectory->path(), QStringLiteral("/srv/mentések"));
    // The stored width becomes the first size of the splitter.
    QCOMPARE(ui.Splitter->sizes().value(0), 240);
    // The stored text of LastBackupTime is parsed into FLastAutoSave as a date-time value.
    QCOMPARE(form->Wizard->FLastAutoSave, EncodeDateTime(2024, 5, 17, 14, 0, 2));
    // Tray start stored as True sets FInTray for this opening.
    QVERIFY(form->FInTray);
    QCOMPARE(form->menuitemWindowSize->text(), QStringLiteral("Normál méret"));
    // The status panel shows the values at once.
    QVERIFY(!ui.panelAutoSave->isHidden());
    QCOMPARE(ui.labLastAutoSaveTime->text(), QStringLiteral("2024.05.17 14:00:02"));
    QCOMPARE(ui.labAutoSaveDir->text(), QStringLiteral("/srv/mentések"));
    // The next automatic backup time shows "NINCS BEÁLLÍTVA" even though automatic backup is
    // checked, because nothing in this test sets a next time.
    QCOMPARE(ui.labNextAutoSaveTime->text(), QStringLiteral("NINCS BEÁLLÍTVA"));

    // Closing writes them back, the last automatic backup kept.
    ui.cboxTrayIconStart->setChecked(false);
    // close() returns true here: no question is asked, since FNextAutoSave was never set.
    QVERIFY(form->close());
    QFile ini(fresh.program + QStringLiteral("QXMentes.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    // QVERIFY2 prints the whole file when the value is missing, which shows what was actually
    // written.
    QVERIFY2(text.contains(QStringLiteral("cboxTrayIconStart_Checked=False")), qPrintable(text));
    // The last backup time and the splitter width were never touched in this window, yet the
    // rewrite keeps them.
    QVERIFY(text.contains(QStringLiteral("LastBackupTime=2024.05.17 14:00:02")));
    QVERIFY(text.contains(QStringLiteral("shelltreeRestoreSel_Width=240")));
}

void TestWizard::backupPagesOnServer()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& ui = *form->ui;
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    // The proposed archive is named from the fixed clock and the version argument, in "mentések"
    // beside the program.
    const QString archive = m_server.program + QStringLiteral("mentések/QX2405171430v5_10_12.zip");
    QCOMPARE(ui.editBackupFile->text(), archive);
    QVERIFY(!ui.editBackupFile->isHidden());
    // On the server one editable file name is shown; the client shows a list of server-side files
    // instead, as in clientMachinePages.
    QVERIFY(ui.listboxBackupFiles->isHidden());
    QCOMPARE(ui.labBackupSelect->text(), QStringLiteral("Biztonsági mentés fájlneve:"));
    QVERIFY(ui.btnNext->isEnabled());
    // Focus moves to Next, so the Return key below reaches it.
    QCOMPARE(QApplication::focusWidget(), ui.btnNext);
    QVERIFY(ui.labWizardText->text().contains(QStringLiteral("[szerver gépről]\n\nKérem válassza ki az adatbázis mentésének könyvtárát!")));

    QTest::keyClick(ui.btnNext, Qt::Key_Return);  // the keyboard works as well as the mouse
    QCOMPARE(int(form->Wizard->FStep), int(wsBackupConfirm));
    // The confirmation text lists where the backup goes, the archive name and each database in
    // FDatabases order.
    QCOMPARE(ui.memoBackupData->toPlainText(),
             QStringLiteral("Mentés helye:\nSajátgép (%1mentések/)\n\nMentés fájlneve:\n%2\n\nMentendő adatbázisok:\ntarlom.gdb\nscan.gdb")
                 .arg(m_server.program, archive));
    // Focus stays on Next after the step changes, so a second Return would start the run.
    QCOMPARE(QApplication::focusWidget(), ui.btnNext);

    // Without a product version no archive name can be proposed: Next stays disabled.
    auto bare = OpenWindow(m_server, {QStringLiteral("42"), QString()});
    // The assertions run only when GetProductVersion comes back empty for this start; otherwise
    // the block is skipped and the empty argument is not checked.
    if (bare->Wizard->GetProductVersion().isEmpty()) {
        QTest::mouseClick(bare->ui->btnCreateBackup, Qt::LeftButton);
        // Without a version the proposed name is only the prefix and minute, and Next is disabled.
        QCOMPARE(bare->ui->editBackupFile->text(), m_server.program + QStringLiteral("mentések/QX2405171430.zip"));
        QVERIFY(!bare->ui->btnNext->isEnabled());
    }
}

void TestWizard::restorePagesOnServer()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& ui = *form->ui;
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    // On the server the folder browser is shown and the log list is hidden; clientMachinePages
    // shows the opposite.
    QVERIFY(!ui.panelShellBrowser->isHidden());
    QVERIFY(ui.listboxRestoreFile->isHidden());
    QCOMPARE(ui.labRestoreSelect->text(), QStringLiteral("Visszaállítandó mentés kiválasztása:"));
    auto* list = ui.listRestoreSel;
    QCOMPARE(list->topLevelItemCount(), 4);  // the archive, then the three files of the older run
    const QTreeWidgetItem* first = list->topLevelItem(0);
    // Column 0 numbers the rows from 1. Columns 1 to 5 hold the date, time, version, databases and
    // file name, all taken from the archive for the fixed minute.
    QCOMPARE(first->text(0), QStringLiteral("1"));
    QCOMPARE(first->text(1), QStringLiteral("2024-05-17"));
    QCOMPARE(first->text(2), QStringLiteral("14:30"));
    QCOMPARE(first->text(3), QStringLiteral("v5.10.12"));
    QCOMPARE(first->text(4), QStringLiteral("tarlom, scan"));
    QCOMPARE(first->text(5), QStringLiteral("QX2405171430v5_10_12.zip"));
    // The first row is preselected, which is why Next is enabled and focused without any choice.
    QVERIFY(first->isSelected());
    // The second row belongs to the older loose set, so rows are ordered newest first.
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("2024-05-16"));
    QVERIFY(ui.btnNext->isEnabled());
    QCOMPARE(QApplication::focusWidget(), ui.btnNext);

    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    const QString folder = m_server.program + QStringLiteral("mentések/");
    // %1 is the backups folder and %2 the data folder. The contents list shows only the archive's
    // .gbk entries, not its "tarlom.reg".
    QCOMPARE(ui.memoRestoreData->toPlainText(),
             QStringLiteral("Mentés helye:\nSajátgép (%1)\n\nVisszaállítás helye (adatbázis):\n%2\n\n"
                            "Biztonsági mentés fájlneve:\n%1QX2405171430v5_10_12.zip\n\n"
                            "Biztonság mentés készült: 2024.05.17 14:30\n\n"
                            "Visszaállításra kerülő adatbázisok:\ntarlom.gdb\nscan.gdb\n\n"
                            "Biztonsági mentés tartalma:\nQX2405171430v5_10_12-tarlom.gbk\nQX2405171430v5_10_12-scan.gbk")
                 .arg(folder, m_server.data));
    // The cursor is placed at the start, so the memo shows its first line.
    QCOMPARE(ui.memoRestoreData->textCursor().position(), 0);
}

void TestWizard::restoreOfABackupSetShowsItsFiles()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& ui = *form->ui;
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    // Keyboard only: into the list, down to the second row, Enter.
    ui.listRestoreSel->setFocus();
    // Down moves from the preselected archive row to the second row, one file of the older set.
    QTest::keyClick(ui.listRestoreSel, Qt::Key_Down);
    QVERIFY(ui.listRestoreSel->topLevelItem(1)->isSelected());
    // Return in the list advances like Next.
    QTest::keyClick(ui.listRestoreSel, Qt::Key_Return);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreConfirm));
    const QString text = ui.memoRestoreData->toPlainText();
    const QString folder = m_server.program + QStringLiteral("mentések/");
    QVERIFY2(text.contains(QStringLiteral("Biztonsági mentés fájlnevei:\n")), qPrintable(text));
    // All three files of the selected file's set are listed with full paths, not just the selected
    // row.
    for (const char* database : {"tarlom", "scan", "berlet"})
        QVERIFY(text.contains(folder + QStringLiteral("QX2405161200v5_10_12-%1.gbk").arg(QString::fromLatin1(database))));
    QVERIFY(text.contains(QStringLiteral("Biztonság mentés készült: 2024.05.16 12:00")));
    QVERIFY(text.contains(QStringLiteral("Visszaállításra kerülő adatbázisok:\n")));
    // "berlet.gdb" is restored as well, though it is not one of the server's FDatabases; the list
    // comes from the set's files.
    QVERIFY(text.contains(QStringLiteral("berlet.gdb")));
}

void TestWizard::automaticBackupPanelGrowsEveryPage()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& ui = *form->ui;
    ui.cboxAutoSave->setChecked(true);
    QVERIFY(!ui.panelAutoSave->isHidden());
    // The status panel adds 110 below the page: 420 + 110 = 530, with the panel starting at 420.
    QCOMPARE(form->size(), QSize(600, 530));
    QCOMPARE(ui.panelAutoSave->y(), 420);
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    // On a 460-high page the panel moves to 460 and the window grows to 460 + 110 = 570.
    QCOMPARE(form->size(), QSize(600, 570));
    QCOMPARE(ui.panelAutoSave->y(), 460);
    // A running page: progress panel at 420, the status panel below it.
    form->Wizard->FStep = wsBackupRunning;
    // On a running page the progress panel takes 60 from 420, the status panel starts at 480, and
    // the window is 480 + 110 = 590.
    form->Wizard->ShowStep();
    QCOMPARE(ui.panelProgress->y(), 420);
    QCOMPARE(ui.panelAutoSave->y(), 480);
    QCOMPARE(form->size(), QSize(600, 590));
    ui.cboxAutoSave->setChecked(false);
    // Unchecking removes only the status panel: 420 + 60 = 480, so the progress panel is still
    // counted.
    QCOMPARE(form->size(), QSize(600, 480));
}

void TestWizard::finishCountdownReturnsToStart()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& ui = *form->ui;
    form->Wizard->FStep = wsAutoSaveDone;
    form->Wizard->ShowStep();
    // The done page of an automatic backup starts a countdown of 30 shown in the Next caption, and
    // starts its timer.
    QCOMPARE(ui.btnNext->text(), QStringLiteral("Befejezés (30)"));
    QVERIFY(form->timerAutoSaveEnd->isActive());
    // The timer slot is called directly instead of waiting, and each call lowers the number in the
    // caption by one.
    for (int left = 29; left >= 1; --left) {
        form->timerAutoSaveEndTimer();
        QCOMPARE(ui.btnNext->text(), QStringLiteral("Befejezés (%1)").arg(left));
    }
    // The thirtieth call returns to the start page and stops the timer.
    form->timerAutoSaveEndTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QVERIFY(!form->timerAutoSaveEnd->isActive());

    // The running page of an automatic backup.
    form->Wizard->FStep = wsAutoSaveRunning;
    form->Wizard->ShowStep();
    // Both labels of the status panel show their running text while an automatic backup runs.
    QCOMPARE(ui.labAutoSaveCountdown->text(), QStringLiteral("MENTES"));
    QCOMPARE(ui.labNextAutoSaveTime->text(), QStringLiteral("MOST!"));
    // The window is 480 high, 420 + 60 for the progress panel; no status panel is added because
    // automatic backup is unchecked.
    QCOMPARE(form->size(), QSize(600, 480));
}

void TestWizard::clientMachinePages()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_client);
    auto& ui = *form->ui;
    // A TCP database path makes this a client machine with a single database.
    QVERIFY(!form->Wizard->FServerMachine);
    QCOMPARE(form->Wizard->FDatabases, QStringList(QStringLiteral("tarlom.gdb")));
    // Restore is enabled because the log holds entries; with an empty log it is disabled, as in
    // unreadableBackupLogLeavesAWorkingWizard.
    QVERIFY(ui.btnRestoreDB->isEnabled());

    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    QVERIFY(ui.editBackupFile->isHidden());
    QVERIFY(!ui.listboxBackupFiles->isHidden());
    QCOMPARE(ui.labBackupSelect->text(), QStringLiteral("Biztonsági mentés fájlnevei:"));
    // Server-side files are shown as host/port, then ':' and the path on the server, the same form
    // as the TCP database path.
    const QString server = QStringLiteral("127.0.0.1/%1").arg(FbTestEnv::Port());
    // Only one file is listed, because the client knows a single database.
    QCOMPARE(ui.listboxBackupFiles->count(), 1);
    QCOMPARE(ui.listboxBackupFiles->item(0)->text(), server + QLatin1Char(':') + m_client.data + QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"));
    QVERIFY(ui.btnNext->isEnabled());
    QVERIFY(ui.labWizardText->text().contains(QStringLiteral("[kliens gépről]")));
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QVERIFY(ui.memoBackupData->toPlainText().startsWith(QStringLiteral("Mentés helye:\nSzervergép\n\nMentés fájlnevei:\n") + m_client.data));
    // Two Escapes go from the confirmation back to the selection page, then to the start page, as
    // in the transition table.
    QTest::keyClick(ui.btnNext, Qt::Key_Escape);
    QTest::keyClick(ui.btnNext, Qt::Key_Escape);

    // The log's runs, newest first, the newest selected.
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    // The client has no folder browser; its restore choices come only from "Backup.log".
    QVERIFY(ui.panelShellBrowser->isHidden());
    QCOMPARE(ui.labRestoreSelect->text(), QStringLiteral("Biztonsági mentések időrendi sorrendben:"));
    // The three log lines become two entries, one per run name, the newest first and preselected.
    QCOMPARE(ui.listboxRestoreFile->count(), 2);
    QCOMPARE(ui.listboxRestoreFile->item(0)->text(), QStringLiteral(">>> 2024.05.18 12:00 (v5.10.12) <<<"));
    QCOMPARE(ui.listboxRestoreFile->item(1)->text(), QStringLiteral(">>> 2024.05.17 14:30 (v5.10.12) <<<"));
    QVERIFY(ui.listboxRestoreFile->item(0)->isSelected());
    QVERIFY(ui.btnNext->isEnabled());

    // The older run holds two files.
    ui.listboxRestoreFile->setFocus();
    // Down and Return pick the older run and open its confirmation.
    QTest::keyClick(ui.listboxRestoreFile, Qt::Key_Down);
    QTest::keyClick(ui.listboxRestoreFile, Qt::Key_Return);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreConfirm));
    // The files appear exactly as the log wrote them, backslashes included. The restore place is
    // FDatabaseDir, and the database names are taken from the .gbk file names.
    QCOMPARE(ui.memoRestoreData->toPlainText(),
             QStringLiteral("Mentés helye:\nSzervergép\n\nVisszaállítás helye (adatbázis):\n%1\n\n"
                            "Biztonsági mentés fájlnevei:\nD:\\DATA\\QX2405171430v5_10_12-tarlom.gbk\nD:\\DATA\\QX2405171430v5_10_12-scan.gbk\n\n"
                            "Biztonság mentés készült: 2024.05.17 14:30\n\n"
                            "Visszaállításra kerülő adatbázisok:\ntarlom.gdb\nscan.gdb")
                 .arg(form->Wizard->FDatabaseDir));
}

void TestWizard::clientWithNothingToWorkOn()
{
    Installation nothing;
    // The database is given as a TCP path on FbTestEnv::ClosedPort(), with no database created
    // behind it.
    nothing.SetDatabasePath(QStringLiteral("127.0.0.1/%1:%2tarlom.gdb").arg(FbTestEnv::ClosedPort()).arg(nothing.data));
    MsgRecorder messages;
    auto form = OpenWindow(nothing);
    auto& ui = *form->ui;
    QVERIFY(!form->Wizard->FServerMachine);
    // Without a reachable database, both backup and restore are disabled, while maintenance and
    // automatic backup settings stay available.
    QVERIFY(!ui.btnCreateBackup->isEnabled());
    QVERIFY(!ui.btnRestoreDB->isEnabled());
    QVERIFY(ui.btnService->isEnabled());
    QVERIFY(ui.btnSetAutoSave->isEnabled());
    // Focus goes to the maintenance button, since the backup button cannot take it.
    QCOMPARE(QApplication::focusWidget(), ui.btnService);
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" (5.10.12.3)")));
}

void TestWizard::unreadableBackupLogLeavesAWorkingWizard()
{
    // A folder where the backup log should be: one error box, then the same window as
    // always, working.
    QSize usual;
    {
        MsgRecorder messages;
        usual = OpenWindow(m_client)->size();
    }
    Installation broken;
    broken.SetDatabasePath(FbTestEnv::TcpPath(m_client.data + QStringLiteral("tarlom.gdb")));
    const QString log = broken.network + QStringLiteral("Backup.log");
    // A directory is created at the log's path, so reading "Backup.log" as a file fails.
    QVERIFY(QDir().mkpath(log));
    MsgRecorder messages;
    auto form = OpenWindow(broken);
    auto& ui = *form->ui;
    // Exactly one message is shown, and it is of the Error kind.
    QCOMPARE(messages.kinds, QList<TMsgKind>({TMsgKind::Error}));
    // The message begins with the log's path and ends that first part with '\r', like the other
    // message texts.
    QVERIFY(messages.shown.first().startsWith(QStringLiteral("Hiba történt a(z) ") + log + QStringLiteral(" fájl olvasása közben!\r")));
    QVERIFY(form->Wizard);
    // After the failure FBackupLog is empty, and the window still opens at the usual size on the
    // start page.
    QVERIFY(form->Wizard->FBackupLog.isEmpty());
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" (5.10.12.3)")));
    QCOMPARE(form->size(), usual);
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QVERIFY(ui.btnNext->isHidden());
    QVERIFY(!ui.btnRestoreDB->isEnabled());  // a client machine with no log entries
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    // The backup path still works despite the failed read.
    QCOMPARE(int(form->Wizard->FStep), int(wsBackupTarget));
    QTest::keyClick(ui.btnNext, Qt::Key_Escape);
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    // Navigating adds no further messages after the single error.
    QCOMPARE(messages.shown.size(), 1);
}

void TestWizard::escapeOnStartClosesTheWindow()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    // Escape on the start page closes the whole window, even with focus on the backup button.
    QTest::keyClick(form->ui->btnCreateBackup, Qt::Key_Escape);
    QVERIFY(!form->isVisible());
    // Closing also resets Wizard, so a closed window has no wizard left.
    QVERIFY(!form->Wizard);
    // The stored settings were written on the way out.
    QVERIFY(QFileInfo::exists(m_server.program + QStringLiteral("QXMentes.ini")));
}

void TestWizard::closeAsksWhileAnAutomaticBackupIsPlanned()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    form->ui->cboxAutoSave->setChecked(true);
    // FNextAutoSave is set directly, because nothing in this test schedules a time.
    form->Wizard->FNextAutoSave = EncodeDateTime(2024, 5, 17, 15, 0, 0);
    // A "no" answer refuses the close and keeps the window visible.
    messages.answers << false;
    QVERIFY(!form->close());
    QVERIFY(form->isVisible());
    // The question is asked only because automatic backup is checked and a next time is set.
    QCOMPARE(messages.shown, QStringList(QStringLiteral("Van beállítva automatikus mentési időpont!\rBiztosan ki szeretne lépni?")));
    // A "yes" answer lets the close go through, and Wizard is reset as on Escape.
    messages.answers << true;
    QVERIFY(form->close());
    QVERIFY(!form->Wizard);

    // A window whose operation runs does not close; the operation's scope disables it
    // and its quit item, and hands both back.
    auto busy = OpenWindow(m_server);
    {
        // While the scope object lives, the window and its quit item are disabled, and close() is
        // refused without any question.
        const TOperationScope running(*busy);
        QVERIFY(!busy->isEnabled());
        QVERIFY(!busy->menuitemQuit->isEnabled());
        messages.shown.clear();
        QVERIFY(!busy->close());
        QVERIFY(busy->Wizard);
        QVERIFY(messages.shown.isEmpty());
    }
    // Leaving the scope enables both again.
    QVERIFY(busy->isEnabled());
    QVERIFY(busy->menuitemQuit->isEnabled());

    // With the switch off nothing is asked.
    auto quiet = OpenWindow(m_server);
    // With automatic backup unchecked, the set time alone does not make close() ask.
    quiet->ui->cboxAutoSave->setChecked(false);
    quiet->Wizard->FNextAutoSave = EncodeDateTime(2024, 5, 17, 15, 0, 0);
    messages.shown.clear();
    QVERIFY(quiet->close());
    QVERIFY(messages.shown.isEmpty());
}

void TestWizard::progressRows()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    auto& wizard = *form->Wizard;
    QTreeWidget* list = form->ui->listviewBackupProgress;
    // The list is cleared so the indices below start at row 0.
    list->clear();
    const auto row = [&](int index) {
        const QTreeWidgetItem* item = list->topLevelItem(index);
        return QStringList{item->text(0), item->text(1)};
    };
    // Icons are compared by cache key against imglistListView: index 1 while running, 2 when done,
    // 0 on failure.
    const auto iconOf = [&](int index) { return list->topLevelItem(index)->icon(0).cacheKey(); };

    wizard.SetProgressItem(list, QStringLiteral("scan.gdb mentése"), psRunning);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(row(0), QStringList({QStringLiteral("scan.gdb mentése"), QStringLiteral("folyamatban...")}));
    QCOMPARE(iconOf(0), form->imglistListView[1].cacheKey());

    // The same text updates its row instead of adding a second one.
    wizard.SetProgressItem(list, QStringLiteral("scan.gdb mentése"), psDone);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(row(0), QStringList({QStringLiteral("scan.gdb mentése"), QStringLiteral("kész")}));
    QCOMPARE(iconOf(0), form->imglistListView[2].cacheKey());

    // Another letter case is the same row.
    wizard.SetProgressItem(list, QStringLiteral("SCAN.GDB MENTÉSE"), psFailed);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(row(0), QStringList({QStringLiteral("scan.gdb mentése"), QStringLiteral("hiba!")}));
    QCOMPARE(iconOf(0), form->imglistListView[0].cacheKey());

    // A failure known only at its end appends its own row.
    wizard.SetProgressItem(list, QStringLiteral("QX2405171430v5_10_12.zip fájlba tömörítés"), psFailed);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(row(1).value(1), QStringLiteral("hiba!"));

    // The archive's progress moves the bar by the whole-archive percentage, in steps of a
    // hundredth; its text shows the whole percent.
    form->ZipProgress(80, 35);
    QCOMPARE(form->ui->gaugeProgress->text(), QStringLiteral("35%"));
    form->ZipProgress(80, 35.07);
    QCOMPARE(form->ui->gaugeProgress->value(), 3507);
    QCOMPARE(form->ui->gaugeProgress->text(), QStringLiteral("35%"));
}

void TestWizard::maintenanceButtonAnswers()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_server);
    // With "Tarlom.ini" present, the button shows exactly one non-empty message.
    QTest::mouseClick(form->ui->btnService, Qt::LeftButton);
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(!messages.shown.first().isEmpty());

    Installation bare;  // no "Tarlom.ini"
    auto plain = OpenWindow(bare);
    messages.shown.clear();
    QTest::mouseClick(plain->ui->btnService, Qt::LeftButton);
    // Without the ini it reports the missing file, and the wizard stays on the start page.
    QCOMPARE(messages.shown, QStringList(QStringLiteral("Nincs meg az Tarlom.ini fájl!\rAz adatbázis-karbantartás funkció nem működik!")));
    QCOMPARE(int(plain->Wizard->FStep), int(wsStart));
}

void TestWizard::informationReport()
{
    MsgRecorder messages;
    auto form = OpenWindow(m_client);
    QString dialog;
    // false builds the dialog form, with tab-separated values and CRLF between lines; seven
    // separators make eight lines.
    form->BuildInfoText(false, dialog);
    // Six lines of the installation, two of the operation log's backups.
    QCOMPARE(dialog.count(QStringLiteral("\r\n")), 7);
    const QStringList lines = dialog.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(0), QStringLiteral("Indítás helye: \t\t") + m_client.program);
    // "van" is reported because the client installation has its "Tarlom.ini".
    QCOMPARE(lines.value(1), QStringLiteral("Tarlom.ini: \t\tvan"));
    QCOMPARE(lines.value(2), QStringLiteral("Tarlom verzió: \t\tnincs Tarlom.exe"));  // the version given, but no program file
    QCOMPARE(lines.value(3), QStringLiteral("Futtatás helye: \t\tKliens gép"));
    // The database line repeats FDatabasePath exactly as the wizard holds it.
    QCOMPARE(lines.value(4), QStringLiteral("Adatbázis: \t\t") + form->Wizard->FDatabasePath);
    QVERIFY(lines.value(5).startsWith(QStringLiteral("Rendszer: \t\t")));
    // Both backup lines read "nincs" for the client, whose records come from its log file.
    QCOMPARE(lines.value(6), QStringLiteral("Utolsó sikeres mentés: \t\tnincs"));
    QCOMPARE(lines.value(7), QStringLiteral("Utolsó sikertelen mentés: \t\tnincs"));
    QString hint;
    // true builds the hint form, which has no tabs.
    form->BuildInfoText(true, hint);
    QVERIFY(!hint.contains(QLatin1Char('\t')));
    QTest::mouseClick(form->ui->btnInfo, Qt::LeftButton);
    // The Info button shows exactly the dialog form, as the only message.
    QCOMPARE(messages.shown, QStringList(dialog));

    // Without "Tarlom.ini": the program folder's defaults; a product program file found
    // whatever its letter case.
    Installation bare;
    // The fixture program is copied under a lowercase name to show that the lookup ignores letter
    // case.
    QVERIFY(QFile::copy(QStringLiteral(QX_SOURCE_DIR "/tests/fixtures/tarlom-5.10.12.3.exe"), bare.program + QStringLiteral("tarlom.exe")));
    // A single argument gives no version, so the version comes from the copied program file.
    auto plain = OpenWindow(bare, {QStringLiteral("42")});
    plain->BuildInfoText(true, hint);
    const QStringList hintLines = hint.split(QStringLiteral("\r\n"));
    QCOMPARE(hintLines.value(1), QStringLiteral("Tarlom.ini: nincs"));
    QCOMPARE(hintLines.value(2), QStringLiteral("Tarlom verzió: 5.10.12.3"));
    // Without an ini the wizard treats the machine as the server, and the database defaults to
    // "tarlom.gdb" in the program folder.
    QCOMPARE(hintLines.value(3), QStringLiteral("Futtatás helye: Server gép"));
    QCOMPARE(hintLines.value(4), QStringLiteral("Adatbázis: ") + bare.program + QStringLiteral("tarlom.gdb"));
}

void TestWizard::commandLineBackup_data()
{
    // The third argument must be exactly "CreateBackup" to run an unattended backup; a lowercase
    // spelling is an ordinary start.
    QTest::addColumn<QString>("third");
    QTest::addColumn<int>("step");
    QTest::newRow("CreateBackup") << "CreateBackup" << int(wsBackupDone);
    QTest::newRow("lower case is a normal start") << "createbackup" << int(wsStart);
}

void TestWizard::commandLineBackup()
{
    QFETCH(QString, third);
    QFETCH(int, step);
    MsgRecorder messages;
    // The unattended backup writes an archive of its own name; the fixture's archive of
    // the same minute is not touched.
    const QString archive = m_server.program + QStringLiteral("mentések/QX2405171430v5_10.zip");
    // Any archive left by an earlier run is removed first, so both rows start without it.
    QFile::remove(archive);
    auto form = OpenWindow(m_server, {QStringLiteral("42"), QStringLiteral("5.10.12"), third});
    // The unattended backup runs after the window opens, so the step is polled until it matches or
    // QTRY_COMPARE's timeout ends.
    QTRY_COMPARE(int(form->Wizard->FStep), step);
    // FCommandLineBackup is false by the end in both rows.
    QVERIFY(!form->Wizard->FCommandLineBackup);
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(" (5.10.12)")));
    if (step == wsBackupDone) {
        QCOMPARE(form->ui->btnNext->text(), QStringLiteral("Befejezés"));
        // No messages are shown, because no archive of that name exists to ask about.
        QCOMPARE(messages.shown, QStringList());
        // The archive holds one .gbk per server database, named with the archive's own prefix.
        QCOMPARE(ZipListEntries(archive, QStringLiteral("*.gbk")),
                 QStringList({QStringLiteral("QX2405171430v5_10-tarlom.gbk"), QStringLiteral("QX2405171430v5_10-scan.gbk")}));
        // The archive is removed so that later rows and tests do not see it.
        QVERIFY(QFile::remove(archive));
    } else {
        // The lowercase argument must not produce an archive at all.
        QVERIFY(!QFileInfo::exists(archive));
    }
}

QTEST_MAIN(TestWizard)
#include "TestWizard.moc"
