// The notification-area icon on a real X display: an X server of the test's own (Xvfb)
// whose notification area, the tray host "trayer", starts only after the first window,
// as when the program starts from the autostart entry before the desktop's panel. The
// icon coming with the notification area, the minimise box, a click on the icon, the
// busy frames during a real backup, the window's place on the screen.
//
// With QX_TRAY_SCREENSHOTS=<folder> the X screen is saved at each stage for a person
// to look at (a larger database then makes the backup last a few seconds).

#include "support/FbTestEnv.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace FbTestEnv;
using namespace TestKit;

namespace {

// An X server of this test's own, started before the application object exists so that
// the window can use it; it tells its display number through -displayfd.
class TXServer {
public:
    TXServer()
    {
        int fds[2] = {-1, -1};
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd reader{fds[0], POLLIN, 0};
        char ch = 0;
        while (m_pid > 0 && ::poll(&reader, 1, 20000) > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~TXServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// A program folder without "Tarlom.ini": the main database is its own "tarlom.gdb", the
// network folder is the folder itself. "Start in the tray" ticked in its settings.
struct Installation {
    QTemporaryDir root;
    QString program;
    Installation()
    {
        program = root.filePath(QStringLiteral("program")) + QLatin1Char('/');
        QDir().mkpath(program);
        WriteFile(program + QStringLiteral("QXMentes.ini"), "[TfrmMain]\r\ncboxTrayIconStart_Checked=True\r\n");
    }
};

const QString kTitle = QStringLiteral("Tarlom adatbázis-karbantartó");

}  // namespace

class TestTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void iconComesWithTheNotificationArea();
    void minimiseAndClick();
    void busyFramesDuringBackup();

private:
    // Saves the whole X screen as <stage>.png when screenshots are asked for.
    void Screenshot(const QString& stage);
    QTemporaryDir m_dir;
    QString m_template;
    QProcess m_trayHost;
};

void TestTray::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_template = m_dir.filePath(QStringLiteral("tarlom.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(m_template, ProductSchema(), ProductRows()));
    if (!qEnvironmentVariableIsEmpty("QX_TRAY_SCREENSHOTS")) {
        // Enough rows for a backup that lasts a few seconds.
        QVERIFY_THROWS_NO_EXCEPTION(Execute(m_template, {QStringLiteral(
            "EXECUTE BLOCK AS DECLARE i INTEGER = 10; BEGIN WHILE (i < 400000) DO BEGIN "
            "INSERT INTO szamla VALUES (:i, 1, 'Árvíztűrő Tükörfúrógép Kft.', 'Tétel ' || :i, :i * 1.25, '2024-10-15'); "
            "i = i + 1; END END")}));
    }
}

void TestTray::cleanupTestCase()
{
    m_trayHost.terminate();
    m_trayHost.waitForFinished(5000);
}

void TestTray::Screenshot(const QString& stage)
{
    const QString folder = qEnvironmentVariable("QX_TRAY_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), folder + QLatin1Char('/') + stage + QStringLiteral(".png")});
}

void TestTray::iconComesWithTheNotificationArea()
{
    Installation site;
    auto form = WindowKit::OpenWindow(site.program);
    QVERIFY(form->Wizard);
    // The window is centred on the screen's work area.
    const QRect area = form->screen()->availableGeometry();
    QVERIFY2((form->geometry().center() - area.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window %1,%2 %3x%4, frame %5,%6, work area %7,%8 %9x%10")
                            .arg(form->x()).arg(form->y()).arg(form->width()).arg(form->height())
                            .arg(form->frameGeometry().x()).arg(form->frameGeometry().y())
                            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));

    // No notification area yet: no icon, the window keeps looking for one, and the
    // minimise box minimises (a hidden window could not come back).
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!form->TrayIcon->isVisible());
    QVERIFY(form->timerTrayWatch->isActive());
    QVERIFY(form->FInTray);
    form->showMinimized();
    QTest::qWait(50);
    QVERIFY(form->isMinimized());
    QVERIFY(form->isVisible());
    form->RestoreFromTray();
    QVERIFY(!form->isMinimized());
    Screenshot(QStringLiteral("1-no-notification-area"));

    // The desktop's panel comes later: the icon goes in.
    m_trayHost.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--tint"),
                                                QStringLiteral("0x404040"), QStringLiteral("--transparent"), QStringLiteral("true"),
                                                QStringLiteral("--alpha"), QStringLiteral("0")});
    QVERIFY2(m_trayHost.waitForStarted(), "trayer is missing (package trayer)");
    QTRY_VERIFY_WITH_TIMEOUT(form->TrayIcon->isVisible(), 20000);
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!form->timerTrayWatch->isActive());
    // Docked: the notification area gave it a place on the screen.
    QTRY_VERIFY_WITH_TIMEOUT(!form->TrayIcon->geometry().isEmpty(), 20000);
    QTest::qWait(300);
    Screenshot(QStringLiteral("2-icon-in-the-notification-area"));
}

void TestTray::minimiseAndClick()
{
    // The notification area exists from the start now.
    QCOMPARE(m_trayHost.state(), QProcess::Running);
    Installation site;
    auto form = WindowKit::OpenWindow(site.program);
    QVERIFY(form->TrayIcon->isVisible());
    QVERIFY(!form->timerTrayWatch->isActive());

    // "Start in the tray" is ticked: the flag says in the tray while the window shows;
    // the minimise box hides the window into the notification area all the same.
    QVERIFY(form->FInTray);
    QVERIFY(form->isVisible());
    form->showMinimized();
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(form->FInTray);
    QCOMPARE(form->menuitemWindowSize->text(), QStringLiteral("Normál méret"));

    // A single click on the icon brings it back, and the double click that the click
    // may have begun leaves it there.
    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMinimized());
    QVERIFY(!form->FInTray);
    QCOMPARE(form->menuitemWindowSize->text(), QStringLiteral("Kis méret"));
    emit form->TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(form->isVisible());

    // A double click on the icon of a shown window hides it; another shows it again.
    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    emit form->TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!form->isVisible());
    QVERIFY(form->FInTray);
    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    emit form->TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(form->isVisible());
    QVERIFY(!form->FInTray);

    // The menu item still toggles after a click that restored the window.
    form->HideToTray();
    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    form->menuitemWindowSize->trigger();
    QVERIFY(!form->isVisible());
    form->menuitemWindowSize->trigger();
    QVERIFY(form->isVisible());
}

void TestTray::busyFramesDuringBackup()
{
    QCOMPARE(m_trayHost.state(), QProcess::Running);
    Installation site;
    QVERIFY(QFile::copy(m_template, site.program + QStringLiteral("tarlom.gdb")));
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    const qint64 idle = form->pictureTrayIdle.cacheKey();
    const QList<qint64> frames{form->pictureTrayBusy[0].cacheKey(), form->pictureTrayBusy[1].cacheKey()};
    QCOMPARE(form->TrayIcon->icon().cacheKey(), idle);

    // Two frames, each for 250 ms, and the hint's second line while busy.
    form->SetTrayBusy();
    QVERIFY(form->timerTrayAnimation->isActive());
    QCOMPARE(form->timerTrayAnimation->interval(), 250);
    QCOMPARE(form->TrayIcon->toolTip(), kTitle + QStringLiteral("\nFolyamatban... Kérem várjon!"));
    QCOMPARE(form->TrayIcon->icon().cacheKey(), frames[0]);
    form->timerTrayAnimationTimer();
    QCOMPARE(form->TrayIcon->icon().cacheKey(), frames[1]);
    form->timerTrayAnimationTimer();
    QCOMPARE(form->TrayIcon->icon().cacheKey(), frames[0]);
    form->SetTrayIdle();
    QVERIFY(!form->timerTrayAnimation->isActive());
    QCOMPARE(form->TrayIcon->icon().cacheKey(), idle);
    QCOMPARE(form->TrayIcon->toolTip(), kTitle);

    // A real backup: what the icon shows while it runs (the window's event loop turns
    // meanwhile), and the idle picture at its end.
    bool animated = false;
    bool hinted = false;
    bool menuOpened = false;
    QList<qint64> shown;
    QTimer sampler;
    sampler.setInterval(10);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (form->Wizard->FStep != wsBackupRunning)
            return;
        animated = animated || form->timerTrayAnimation->isActive();
        // The tray menu opens while the window is disabled; only its quit item is not.
        if (!menuOpened && !form->isEnabled()) {
            form->popupTrayIcon->popup(QPoint(10, 10));
            menuOpened = form->popupTrayIcon->isVisible() && form->popupTrayIcon->isEnabled() &&
                         form->menuitemWindowSize->isEnabled() && !form->menuitemQuit->isEnabled();
            form->popupTrayIcon->hide();
        }
        hinted = hinted || form->TrayIcon->toolTip().endsWith(QStringLiteral("\nFolyamatban... Kérem várjon!"));
        const qint64 key = form->TrayIcon->icon().cacheKey();
        if (shown.isEmpty() || shown.last() != key) {
            shown << key;
            if (shown.size() <= 2) {
                const QString stage = QStringLiteral("%1-busy-frame-%2").arg(shown.size() + 2).arg(shown.size());
                QTimer::singleShot(60, this, [this, stage] { Screenshot(stage); });
            }
        }
    });
    sampler.start();
    QTest::mouseClick(form->ui->btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    sampler.stop();
    QCOMPARE(messages.shown, QStringList());
    QCOMPARE(int(form->Wizard->FStep), int(wsBackupDone));
    QVERIFY(animated);
    QVERIFY(hinted);
    QVERIFY(menuOpened);
    QVERIFY(!shown.isEmpty());
    for (const qint64 key : shown)
        QVERIFY(frames.contains(key));
    QVERIFY(!form->timerTrayAnimation->isActive());
    QCOMPARE(form->TrayIcon->icon().cacheKey(), idle);
    QCOMPARE(form->TrayIcon->toolTip(), kTitle);
    QTest::qWait(300);
    Screenshot(QStringLiteral("5-backup-done"));
}

// The X server comes before the application object, which connects to it.
int main(int argc, char* argv[])
{
    const TXServer xserver;
    if (xserver.Display().empty()) {
        std::fprintf(stderr, "FAIL: no X server for the test (Xvfb is missing: package xvfb)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(xserver.Display()));
    // No session bus: the icon docks by the X protocol of the notification area.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication application(argc, argv);
    TestTray test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestTray.moc"
