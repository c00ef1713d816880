// The automatic backup schedule on the real window, offscreen, on a server-machine
// installation whose databases are bare paths (the local protocol): the schedule file
// made, loaded and rewritten; the grid toggled by mouse and by keyboard; the timer tick
// that records the start and runs a real automatic backup; the finish countdown; a
// planned hour that passed on another page.

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/AutoSaveModel.h"
#include "ui/MsgBoxes.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"
#include "wizard/core/Aside.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

using namespace FbTestEnv;
using namespace TestKit;

namespace {

// The test's clock: Friday 17 May 2024 14:30 unless a test moves it.
TDateTime g_now = 0;
const TDateTime kFriday1430 = EncodeDateTime(2024, 5, 17, 14, 30, 0);
constexpr int kFriday = 5;

// A server-machine installation: "Tarlom.ini" naming a bare database path, copies of
// the template databases, the product's registry file in the network folder.
struct Installation {
    QTemporaryDir root;
    QString program, network, data;

    explicit Installation(const QString& templates)
    {
        program = root.filePath(QStringLiteral("program")) + QLatin1Char('/');
        network = root.filePath(QStringLiteral("network")) + QLatin1Char('/');
        data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
        for (const QString& folder : {program, network, data})
            QDir().mkpath(folder);
        WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n");
        WriteFile(program + QStringLiteral("Tarlom.ini"),
                  QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\nnetdir=%2\r\n").arg(data, network).toUtf8());
        for (const QString& name : kProductDatabases.mid(0, 2))
            QFile::copy(templates + name, data + name);
    }
    QString Settings() const { return program + QStringLiteral("AutoSave.settings"); }
    QString QXMentesIni() const { return program + QStringLiteral("QXMentes.ini"); }
};

std::unique_ptr<TfrmMain> OpenWindow(Installation& site)
{
    return WindowKit::OpenWindow(site.program);
}

TAutoSaveSchedule Loaded(const QString& path)
{
    TAutoSaveSchedule schedule;
    schedule.LoadFromFile(path);
    return schedule;
}

QModelIndex Cell(TfrmMain& form, int day, int hour) { return form.memtableAutoSave->index(day - 1, hour + 1); }

bool Ticked(TfrmMain& form, int day, int hour)
{
    return !form.memtableAutoSave->data(Cell(form, day, hour), Qt::DecorationRole).isNull();
}

void ClickCell(TfrmMain& form, const QModelIndex& index)
{
    QTableView* grid = form.ui->gridAutoSave;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

QString At(int day, int hour) { return DateTimeToStr(EncodeDateTime(2024, 5, day, hour, 0, 0)); }

}  // namespace

class TestAutoSave : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void scheduleFileAtStart();
    void gridLayout();
    void clickToggles();
    void keyboardToggles();
    void timerTickRunsAutomaticBackup();
    void unwritableRecordStillBacksUp();
    void passedHourIsReplannedOnTheStartPage();
    void heldBackWhileABoxIsOpen_data();
    void heldBackWhileABoxIsOpen();
    void heldBackWhileWorkRunsAside();

private:
    QTemporaryDir m_dir;
    QString m_templates;
};

void TestAutoSave::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return g_now; });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
}

void TestAutoSave::init() { g_now = kFriday1430; }

void TestAutoSave::cleanupTestCase() { SetClockForTesting({}); }

void TestAutoSave::scheduleFileAtStart()
{
    MsgRecorder messages;
    {
        // Missing: made with all 168 cells false.
        Installation site(m_templates);
        auto form = OpenWindow(site);
        QCOMPARE(ReadAll(site.Settings()), TAutoSaveSchedule().ToText());
        QCOMPARE(form->Wizard->FNextAutoSave, TDateTime(0));
    }
    {
        // Present: loaded before the first computation, which plans today's 16:00.
        Installation site(m_templates);
        TAutoSaveSchedule schedule;
        schedule.SetCell(kFriday, 16, true);
        schedule.SetCell(1, 3, true);
        schedule.SaveToFile(site.Settings());
        auto form = OpenWindow(site);
        QVERIFY(Ticked(*form, kFriday, 16) && Ticked(*form, 1, 3));
        QVERIFY(!Ticked(*form, kFriday, 15));
        QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(17, 16));
    }
    {
        // Garbled: read as all false and left alone until a cell changes.
        Installation site(m_templates);
        const QByteArray garbled("\x02kbmMemTable\x00\x01\xff", 15);
        QVERIFY(WriteFile(site.Settings(), garbled));
        auto form = OpenWindow(site);
        QVERIFY(form->memtableAutoSave->Schedule().IsEmpty());
        QCOMPARE(ReadAll(site.Settings()), garbled);
        QTest::mouseClick(form->ui->btnSetAutoSave, Qt::LeftButton);
        ClickCell(*form, Cell(*form, 2, 8));
        TAutoSaveSchedule expected;
        expected.SetCell(2, 8, true);
        QVERIFY(Loaded(site.Settings()) == expected);
    }
    QCOMPARE(messages.shown, QStringList());
    {
        // Missing and cannot be made (a link into a folder that does not exist): the
        // error is shown and the wizard starts all the same, with an empty schedule.
        Installation site(m_templates);
        QVERIFY(QFile::link(site.root.filePath(QStringLiteral("nincs/AutoSave.settings")), site.Settings()));
        auto form = OpenWindow(site);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(form->Wizard);
        QCOMPARE(int(form->Wizard->FStep), int(wsStart));
        QVERIFY(form->memtableAutoSave->Schedule().IsEmpty());
        QCOMPARE(form->Wizard->FNextAutoSave, TDateTime(0));
    }
}

void TestAutoSave::gridLayout()
{
    Installation site(m_templates);
    MsgRecorder messages;
    auto form = OpenWindow(site);
    QTest::mouseClick(form->ui->btnSetAutoSave, Qt::LeftButton);
    QTableView* grid = form->ui->gridAutoSave;
    QVERIFY(grid->isVisible());
    const QAbstractItemModel* model = grid->model();
    QCOMPARE(model, form->memtableAutoSave);
    QCOMPARE(model->rowCount(), 7);
    QCOMPARE(model->columnCount(), 25);
    QStringList days;
    for (int row = 0; row < 7; ++row)
        days << model->data(model->index(row, 0)).toString();
    QCOMPARE(days, QStringList({QStringLiteral("Hétfő"), QStringLiteral("Kedd"), QStringLiteral("Szerda"), QStringLiteral("Csütörtök"),
                                QStringLiteral("Péntek"), QStringLiteral("Szombat"), QStringLiteral("Vasárnap")}));
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nap \\ Óra"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("00"));
    QCOMPARE(model->headerData(24, Qt::Horizontal).toString(), QStringLiteral("23"));
    QCOMPARE(model->data(model->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QApplication::palette().button().color());
    QVERIFY(!(model->flags(model->index(3, 5)) & Qt::ItemIsEditable));

    // The day column 60 pixels at least, the hour columns sharing the rest evenly, and
    // the whole table inside the grid; nothing the operator can move or size.
    QHeaderView* header = grid->horizontalHeader();
    QVERIFY(header->sectionSize(0) >= 60);
    int hoursWidth = 0;
    for (int column = 1; column <= 24; ++column) {
        QVERIFY(qAbs(header->sectionSize(column) - header->sectionSize(1)) <= 1);
        hoursWidth += header->sectionSize(column);
    }
    QCOMPARE(header->sectionSize(0) + hoursWidth, grid->viewport()->width());
    QVERIFY(grid->visualRect(model->index(6, 24)).bottom() < grid->viewport()->height());
    QVERIFY(!header->sectionsMovable() && !header->sectionsClickable() && !grid->isSortingEnabled());
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(header->sectionResizeMode(5), QHeaderView::Stretch);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestAutoSave::clickToggles()
{
    Installation site(m_templates);
    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    ui.cboxAutoSave->setChecked(true);
    QTest::mouseClick(ui.btnSetAutoSave, Qt::LeftButton);
    QCOMPARE(ui.labNextAutoSaveTime->text(), QStringLiteral("NINCS BEÁLLÍTVA"));
    const QByteArray empty = ReadAll(site.Settings());

    // The day column changes nothing and writes nothing.
    ClickCell(*form, form->memtableAutoSave->index(kFriday - 1, 0));
    QVERIFY(form->memtableAutoSave->Schedule().IsEmpty());
    QCOMPARE(ReadAll(site.Settings()), empty);

    // Ticking the first cell of an empty schedule plans it, and the panel shows it.
    form->timerAutoSave->stop();
    ClickCell(*form, Cell(*form, kFriday, 16));
    QVERIFY(Ticked(*form, kFriday, 16));
    TAutoSaveSchedule expected;
    expected.SetCell(kFriday, 16, true);
    QVERIFY(Loaded(site.Settings()) == expected);
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(17, 16));
    QCOMPARE(ui.labAutoSaveCountdown->text(), QStringLiteral("01:30:00"));
    QVERIFY(form->timerAutoSave->isActive());
    QVERIFY(form->timerRecalc->isActive());

    // An earlier hour of today lies a week ahead; the later one still wins.
    ClickCell(*form, Cell(*form, kFriday, 9));
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(17, 16));
    ClickCell(*form, Cell(*form, kFriday, 16));
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(24, 9));
    ClickCell(*form, Cell(*form, kFriday, 9));
    QVERIFY(Loaded(site.Settings()).IsEmpty());
    QCOMPARE(ui.labNextAutoSaveTime->text(), QStringLiteral("NINCS BEÁLLÍTVA"));
    QCOMPARE(ui.labAutoSaveCountdown->text(), QStringLiteral("00:00:00"));

    // A file that cannot be written: the error is shown, the cell stays ticked in memory
    // and the plan follows it.
    // (A folder in its place: tests may run as root, to whom permissions are no bar.)
    QVERIFY(QFile::remove(site.Settings()) && QDir().mkdir(site.Settings()));
    ClickCell(*form, Cell(*form, 6, 10));
    QVERIFY(QDir().rmdir(site.Settings()));
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown.first().contains(QStringLiteral("AutoSave.settings")), qPrintable(messages.shown.first()));
    QVERIFY(Ticked(*form, 6, 10));
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(18, 10));
    QVERIFY(Loaded(site.Settings()).IsEmpty());
}

void TestAutoSave::keyboardToggles()
{
    Installation site(m_templates);
    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    ui.cboxAutoSave->setChecked(true);
    QTest::mouseClick(ui.btnSetAutoSave, Qt::LeftButton);
    QTableView* grid = ui.gridAutoSave;

    // Tab reaches the grid from the folder edit; the first hour cell becomes current, the
    // day column never does.
    grid->setFocus(Qt::TabFocusReason);
    QVERIFY(grid->hasFocus());
    QCOMPARE(grid->currentIndex(), Cell(*form, 1, 0));
    QTest::keyClick(grid, Qt::Key_Left);
    QCOMPARE(grid->currentIndex(), Cell(*form, 1, 0));

    // To Friday 02 with the arrows, Space ticks it.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->currentIndex(), Cell(*form, kFriday, 2));
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(Ticked(*form, kFriday, 2));
    TAutoSaveSchedule expected;
    expected.SetCell(kFriday, 2, true);
    QVERIFY(Loaded(site.Settings()) == expected);
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(24, 2));
    QVERIFY(grid->hasFocus());

    // Enter acts the same; the page stays.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    expected.SetCell(kFriday + 1, 2, true);
    QVERIFY(Loaded(site.Settings()) == expected);
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(18, 2));
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveSettings));
    QTest::keyClick(grid, Qt::Key_Space);
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(Loaded(site.Settings()).IsEmpty());
    QCOMPARE(ui.labNextAutoSaveTime->text(), QStringLiteral("NINCS BEÁLLÍTVA"));
    QCOMPARE(messages.shown, QStringList());
}

void TestAutoSave::timerTickRunsAutomaticBackup()
{
    Installation site(m_templates);
    TAutoSaveSchedule schedule;
    schedule.SetCell(kFriday, 14, true);
    schedule.SaveToFile(site.Settings());
    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    // Started at 14:30 with 14 ticked for today and no backup yet: due now.
    QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(17, 14));
    ui.cboxAutoSave->setChecked(true);
    QVERIFY(form->timerAutoSave->isActive());
    QVERIFY(form->IsAutoSaveTime());

    // Whatever page is open (the settings page here), one tick records the start and
    // runs the whole backup.
    QTest::mouseClick(ui.btnSetAutoSave, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveSettings));
    form->timerAutoSaveTimer();
    QCOMPARE(messages.shown, QStringList());
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
    QVERIFY(ReadAll(site.QXMentesIni()).contains("LastBackupTime=2024.05.17 14:30:00"));
    QCOMPARE(DateTimeToStr(form->Wizard->FLastAutoSave), QStringLiteral("2024.05.17 14:30:00"));
    const QString archive = site.program + QStringLiteral("mentések/QX2405171430v5_10_12.zip");
    QCOMPARE(ZipListEntries(archive, QStringLiteral("*.gbk")),
             QStringList({QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"), QStringLiteral("QX2405171430v5_10_12-scan.gbk")}));
    QCOMPARE(ui.listviewAutoSaveProgress->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ui.listviewAutoSaveProgress->topLevelItem(i)->text(1), QStringLiteral("kész"));

    // The slot just used waits a week; the timers run on.
    QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(24, 14));
    QVERIFY(form->timerAutoSave->isActive());
    QVERIFY(form->timerAutoSaveEnd->isActive());
    QCOMPARE(ui.btnNext->text(), QStringLiteral("Befejezés (30)"));

    // A tick on the finished page starts nothing and refreshes the panel.
    form->timerAutoSaveTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(24, 14));
    QCOMPARE(ui.labLastAutoSaveTime->text(), QStringLiteral("2024.05.17 14:30:00"));

    // Thirty seconds later the start page is back, and later in the same hour no second
    // backup starts.
    for (int left = 29; left >= 1; --left) {
        form->timerAutoSaveEndTimer();
        QCOMPARE(ui.btnNext->text(), QStringLiteral("Befejezés (%1)").arg(left));
    }
    form->timerAutoSaveEndTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QVERIFY(!form->timerAutoSaveEnd->isActive());
    QVERIFY(!form->timerRecalc->isActive());
    QVERIFY(QFile::remove(archive));
    g_now = EncodeDateTime(2024, 5, 17, 14, 45, 0);
    form->timerAutoSaveTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QVERIFY(!QFile::exists(archive));
    QCOMPARE(messages.shown, QStringList());
}

void TestAutoSave::unwritableRecordStillBacksUp()
{
    Installation site(m_templates);
    TAutoSaveSchedule schedule;
    schedule.SetCell(kFriday, 14, true);
    schedule.SaveToFile(site.Settings());
    MsgRecorder messages;
    auto form = OpenWindow(site);
    form->ui->cboxAutoSave->setChecked(true);
    // "QXMentes.ini" cannot be written: a folder stands in its place.
    QVERIFY(QDir().mkdir(site.QXMentesIni()));
    form->timerAutoSaveTimer();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
    QVERIFY(QFile::exists(site.program + QStringLiteral("mentések/QX2405171430v5_10_12.zip")));
    // The start is kept in memory, so the slot is not taken again within the hour.
    QCOMPARE(form->Wizard->FLastAutoSave, kFriday1430);
    QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(24, 14));
    form->Wizard->Next();
    form->timerAutoSaveTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QVERIFY(QDir().rmdir(site.QXMentesIni()));
}

void TestAutoSave::passedHourIsReplannedOnTheStartPage()
{
    Installation site(m_templates);
    TAutoSaveSchedule schedule;
    schedule.SetCell(kFriday, 14, true);
    schedule.SetCell(kFriday, 18, true);
    schedule.SaveToFile(site.Settings());
    MsgRecorder messages;
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    ui.cboxAutoSave->setChecked(true);
    QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(17, 14));

    // An operation runs through the rest of the due hour: the ticks start nothing, and
    // the countdown stops at zero from the planned time on: it never counts the time since.
    {
        const TOperationScope running(*form);
        for (const auto& [hour, minute] : {std::pair{14, 30}, {14, 59}, {15, 0}, {15, 10}}) {
            g_now = EncodeDateTime(2024, 5, 17, hour, minute, 0);
            form->timerAutoSaveTimer();
            QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(17, 14));
            QCOMPARE(ui.labAutoSaveCountdown->text(), QStringLiteral("00:00:00"));
        }
    }

    // Once it is over the passed hour gives way to the next slot; nothing runs.
    form->timerAutoSaveTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(17, 18));
    QCOMPARE(ui.labNextAutoSaveTime->text(), At(17, 18));
    QVERIFY(!ReadAll(site.QXMentesIni()).contains("LastBackupTime"));
    QVERIFY(form->timerAutoSave->isActive());
    QCOMPARE(messages.shown, QStringList());
}

void TestAutoSave::heldBackWhileABoxIsOpen_data()
{
    QTest::addColumn<bool>("hourPasses");
    QTest::newRow("the box stays open through the hour") << false;
}

void TestAutoSave::heldBackWhileABoxIsOpen()
{
    // The maintenance's question stands open on the start page when the hour comes, and
    // nobody answers it: the backup runs all the same, at its time, with the box open.
    QFETCH(bool, hourPasses);
    Installation site(m_templates);
    TAutoSaveSchedule schedule;
    schedule.SetCell(kFriday, 14, true);
    schedule.SaveToFile(site.Settings());
    auto form = OpenWindow(site);
    auto& ui = *form->ui;
    ui.cboxAutoSave->setChecked(true);
    QVERIFY(form->IsAutoSaveTime());

    // The window's own boxes: modal, each in an event loop of its own.
    const TMsgSink previous = SetMsgSink({});
    InstallWindowMsgSink();
    const auto restore = qScopeGuard([&] { SetMsgSink(previous); });
    QString question;
    int stepWhileOpen = -1;
    QTimer::singleShot(0, form.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        question = box->text();
        // The schedule's own timer ticks meanwhile, and a tick of our own for certain.
        QTest::qWait(1500);
        form->timerAutoSaveTimer();
        stepWhileOpen = int(form->Wizard->FStep);
        if (hourPasses)
            g_now = EncodeDateTime(2024, 5, 17, 15, 5, 0);
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("&Nem"))
                button->click();
        }
    });
    QTest::mouseClick(ui.btnService, Qt::LeftButton);
    QVERIFY2(question.startsWith(QStringLiteral("A karbantartás funkció")), qPrintable(question));
    QCOMPARE(stepWhileOpen, int(wsAutoSaveDone));
    const QString archive = site.program + QStringLiteral("mentések/QX2405171430v5_10_12.zip");
    QVERIFY(ReadAll(site.QXMentesIni()).contains("LastBackupTime=2024.05.17 14:30:00"));
    QVERIFY(QFile::exists(archive));
    if (hourPasses) {
        form->timerAutoSaveTimer();
        QCOMPARE(int(form->Wizard->FStep), int(wsStart));
        QCOMPARE(DateTimeToStr(form->Wizard->FNextAutoSave), At(24, 14));
        QVERIFY(!QFile::exists(archive));
        QVERIFY(!ReadAll(site.QXMentesIni()).contains("LastBackupTime"));
        return;
    }
    // The next tick of the timer.
    QTRY_COMPARE_WITH_TIMEOUT(int(form->Wizard->FStep), int(wsAutoSaveDone), 60000);
    QVERIFY(ReadAll(site.QXMentesIni()).contains("LastBackupTime=2024.05.17 14:30:00"));
    QVERIFY(QFile::exists(archive));
}

void TestAutoSave::heldBackWhileWorkRunsAside()
{
    // An operation waits for its work in a local event loop, on the start page (the
    // maintenance's checks): the schedule's ticks start nothing meanwhile.
    Installation site(m_templates);
    TAutoSaveSchedule schedule;
    schedule.SetCell(kFriday, 14, true);
    schedule.SaveToFile(site.Settings());
    MsgRecorder messages;
    auto form = OpenWindow(site);
    form->ui->cboxAutoSave->setChecked(true);
    form->timerAutoSave->stop();
    QVERIFY(form->IsAutoSaveTime());
    int ticks = 0;
    {
        const TOperationScope running(*form);
        RunAside([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
                 [&] {
                     ++ticks;
                     form->timerAutoSaveTimer();
                 });
    }
    QVERIFY(ticks > 0);
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QVERIFY(!ReadAll(site.QXMentesIni()).contains("LastBackupTime"));
    // Once the work is over, the next tick starts it.
    form->timerAutoSaveTimer();
    QCOMPARE(int(form->Wizard->FStep), int(wsAutoSaveDone));
    QCOMPARE(messages.shown, QStringList());
}

QTEST_MAIN(TestAutoSave)
#include "TestAutoSave.moc"
