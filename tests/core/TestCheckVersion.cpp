// The upgrade check at start-up on real files: Windows executables with version
// resources built for the test, a real Tarlom.ini, and a real updater (a small shell
// script) started as a detached process.
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "support/CheckVersion.h"
#include "support/TestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using TestKit::MsgRecorder;

namespace {

// The section and key that hold the search flag in Tarlom.ini.
const QString kInitial = QStringLiteral("Initial");
const QString kSearchKey = QStringLiteral("Search_For_New_Version");
// The first line of the error shown when the updater fails to start. Messages use "\r" between
// lines, and the reason is appended after this line.
const QString kFailureHead = QStringLiteral("Hiba az TarlomV.exe indítása közben!\r");

// Records its arguments (one a line), its current folder and its standard input into
// "updater-ran" beside itself; written under another name and renamed, so the file is
// whole once it is there.
const QByteArray kRecordingScript =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/updater-ran\"\n"
    "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd -P; readlink /proc/self/fd/0; echo \"$PPID\"; }"
    " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

// Builds the exact confirmation text the check shows, with the current and waiting versions on
// separate "\r" lines.
QString Question(const QString& current, const QString& waiting)
{
    return QStringLiteral("Telepíti az újabb szoftver verziót?\rJelenlegi verziószám: ") + current +
           QStringLiteral("\rAz új verziószám: ") + waiting;
}

// setPermissions replaces the whole mode, giving 0644 or 0755. The call fails if either the write
// or the permission change fails.
bool WriteExecutable(const QString& path, const QByteArray& content, bool executable = true)
{
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther;
    if (executable)
        mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return TestKit::WriteFile(path, content) && QFile::setPermissions(path, mode);
}

// An installation: the program folder (with a blank in its path) holding the running
// program "QXMentes" and Tarlom.ini, and the product's network folder with "Upgrade/".
struct TSite {
    QTemporaryDir root;
    QString program;
    QString network;
    QString upgrade;

    // The results of mkpath are not checked here. A missing folder shows up later, when Place or
    // WriteIni fails.
    TSite()
        : program(root.path() + QStringLiteral("/Tarlom program/")), network(root.path() + QStringLiteral("/net/")),
          upgrade(network + QStringLiteral("Upgrade/"))
    {
        QDir().mkpath(program);
        QDir().mkpath(upgrade);
    }
    QString ProgramFile() const { return program + QStringLiteral("QXMentes"); }
    QString Ini() const { return program + QStringLiteral("Tarlom.ini"); }
    // The script writes its record beside itself, and the updater is placed in the program folder,
    // so the record appears there.
    QString Record() const { return program + QStringLiteral("updater-ran"); }

    // Netdir as given (a null text leaves the key out); the flag likewise.
    bool WriteIni(const QString& netDir, const QString& flag) const
    {
        // The leading comment, the CRLF endings and the second section let the tests check that
        // rewriting the flag keeps the rest of the file (see upgradeOffer).
        QByteArray text = "; product settings\r\n[Initial]\r\nIBDBPath=/data/tarlom.gdb\r\n";
        if (!netDir.isNull())
            text += "Netdir=" + netDir.toUtf8() + "\r\n";
        if (!flag.isNull())
            text += "Search_For_New_Version=" + flag.toUtf8() + "\r\n";
        text += "[Other]\r\nKey=value\r\n";
        return TestKit::WriteFile(Ini(), text);
    }
};

// Works in another current folder for the rest of the scope.
class TCurrentFolder {
public:
    // The previous folder is captured before the change and restored on destruction. Copying is
    // deleted so that the restore happens exactly once.
    explicit TCurrentFolder(const QString& folder) : m_previous(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~TCurrentFolder() { QDir::setCurrent(m_previous); }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
    QString m_previous;
};

}  // namespace

class TestCheckVersion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void upgradeOffer_data();
    void upgradeOffer();
    void updaterRefresh_data();
    void updaterRefresh();
    void updaterCopyFailureIgnored();
    void networkFolder_data();
    void networkFolder();
    void relativeUpdateFolder();
    void searchFlagCannotBeArmed_data();
    void searchFlagCannotBeArmed();
    void startFailures_data();
    void startFailures();
    void shellExecute_data();
    void shellExecute();

private:
    // A copy of the fixture executable carrying that version text.
    bool Place(const QString& version, const QString& path) const;

    // Holds the built executables for the whole test case. m_fixtures maps each version text to
    // its file there.
    QTemporaryDir m_fixtureDir;
    QMap<QString, QString> m_fixtures;
};

// Each fixture is built by tools/make-pe-fixture.sh under bash, with a 60-second limit. A failure
// reports the script's standard error. The list includes five-part and non-numeric versions for
// the comparison rows.
void TestCheckVersion::initTestCase()
{
    QVERIFY(m_fixtureDir.isValid());
    const QStringList versions = {
        QStringLiteral("5.10.12.3"), QStringLiteral("5.10.13.0"), QStringLiteral("5.10.12.4"),
        QStringLiteral("5.10.0.0"),  QStringLiteral("5.9.99.0"),  QStringLiteral("5.10.12.3.9"),
        QStringLiteral("5.11.x"),    QStringLiteral("5.x.99.0"),  QStringLiteral("2.0.0.0"),
        QStringLiteral("1.9.0.0"),   QStringLiteral("1.9.0.1"),
    };
    for (const QString& version : versions) {
        const QString output = m_fixtureDir.filePath(version + QStringLiteral(".exe"));
        QProcess make;
        make.start(QStringLiteral("bash"),
                   {QStringLiteral(QX_SOURCE_DIR "/tools/make-pe-fixture.sh"), output, version});
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
                 make.readAllStandardError().constData());
        m_fixtures.insert(version, output);
    }
}

// The target is removed first because QFile::copy does not overwrite. An unknown version returns
// false, and the target is then already gone.
bool TestCheckVersion::Place(const QString& version, const QString& path) const
{
    const QString fixture = m_fixtures.value(version);
    QFile::remove(path);
    return !fixture.isEmpty() && QFile::copy(fixture, path);
}

// The rows expect a question only when four conditions hold: the waiting copy is newer, a local
// updater exists, and the flag is "1". Versions are compared on their first four numeric parts,
// with the first differing part deciding. A missing or "0" flag asks nothing this time but is
// stored as "1", so the next start asks.
void TestCheckVersion::upgradeOffer_data()
{
    QTest::addColumn<QString>("current");      // version of the running program
    QTest::addColumn<QString>("waiting");      // version of the waiting copy; null: none
    QTest::addColumn<QString>("waitingName");  // its file name in the update folder
    QTest::addColumn<QString>("flag");         // Search_For_New_Version; null: missing
    QTest::addColumn<QString>("updaterName");  // the local updater; null: none
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("flagAfter");
    QTest::addColumn<bool>("askedNextStart");

    const QString program = QStringLiteral("QXMentes");
    const QString updater = QStringLiteral("TarlomV.exe");
    const QString one = QStringLiteral("1");
    const QString none;
    QTest::newRow("newer, Yes") << "5.10.12.3" << "5.10.13.0" << program << one << updater << true << true << one
                                << true;
    QTest::newRow("newer, No") << "5.10.12.3" << "5.10.13.0" << program << one << updater << false << true << one
                               << true;
    QTest::newRow("flag missing arms it") << "5.10.12.3" << "5.10.13.0" << program << none << updater << true
                                          << false << one << true;
    QTest::newRow("flag 0 arms it") << "5.10.12.3" << "5.10.13.0" << program << "0" << updater << true << false << one
                                    << true;
    QTest::newRow("second part decides") << "5.10.0.0" << "5.9.99.0" << program << one << updater << true << false
                                         << one << false;
    QTest::newRow("same version") << "5.10.12.3" << "5.10.12.3" << program << one << updater << true << false << one
                                  << false;
    QTest::newRow("fourth part newer") << "5.10.12.3" << "5.10.12.4" << program << one << updater << false << true
                                       << one << true;
    QTest::newRow("parts after the fourth ignored") << "5.10.12.3" << "5.10.12.3.9" << program << one << updater
                                                    << true << false << one << false;
    QTest::newRow("missing part 0, text part 0, newer") << "5.10.12.3" << "5.11.x" << program << one << updater
                                                        << false << true << one << true;
    QTest::newRow("text part 0, older") << "5.10.12.3" << "5.x.99.0" << program << one << updater << true << false
                                        << one << false;
    QTest::newRow("no local updater") << "5.10.12.3" << "5.10.13.0" << program << one << none << true << false << one
                                      << false;
    // With nothing waiting, the missing flag is not written at all.
    QTest::newRow("nothing waits, flag untouched") << "5.10.12.3" << none << program << none << updater << true
                                                   << false << none << false;
    QTest::newRow("names in another case, Yes") << "5.10.12.3" << "5.10.13.0" << "qxmentes" << one << "tarlomv.exe"
                                                << true << true << one << true;
}

void TestCheckVersion::upgradeOffer()
{
    QFETCH(QString, current);
    QFETCH(QString, waiting);
    QFETCH(QString, waitingName);
    QFETCH(QString, flag);
    QFETCH(QString, updaterName);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(QString, flagAfter);
    QFETCH(bool, askedNextStart);

    TSite site;
    QVERIFY(site.WriteIni(site.network, flag));
    QVERIFY(Place(current, site.ProgramFile()));
    if (!waiting.isNull())
        QVERIFY(Place(waiting, site.upgrade + waitingName));
    if (!updaterName.isNull())
        QVERIFY(WriteExecutable(site.program + updaterName, kRecordingScript));

    // The updater is started only when the question was shown and answered Yes. OfferUpgrade then
    // returns false, and otherwise true.
    const bool launched = asked && answer;
    {
        MsgRecorder messages;
        messages.answers << answer;
        TCheckVersion check(site.ProgramFile());
        QCOMPARE(check.OfferUpgrade(), !launched);
        QCOMPARE(messages.shown, asked ? QStringList{Question(current, waiting)} : QStringList{});
        QCOMPARE(messages.kinds, asked ? QList<TMsgKind>{TMsgKind::PlainConfirm} : QList<TMsgKind>{});
    }
    if (launched) {
        // The updater runs detached, so the test polls for up to ten seconds for its record.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(site.Record()), 10000);
        const QStringList lines = QString::fromUtf8(TestKit::ReadAll(site.Record())).split(QLatin1Char('\n'));
        // The updater gets the upper-case program name as its argument, even when the waiting
        // file's name is lower case. It runs in the test's current folder with standard input from
        // /dev/null.
        QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("QXMENTES"), QDir::current().canonicalPath(),
                                               QStringLiteral("/dev/null")}));
    }

    // Tarlom.ini is read again from disk, so these checks see what the check wrote.
    const TIniFile ini(site.Ini());
    QCOMPARE(ini.ValueExists(kInitial, kSearchKey), !flagAfter.isNull());
    QCOMPARE(ini.ReadString(kInitial, kSearchKey, QString()), flagAfter);
    QCOMPARE(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Key"), QString()), QStringLiteral("value"));

    // The next start (answered No) asks when a newer program still waits.
    MsgRecorder messages;
    QVERIFY(TCheckVersion(site.ProgramFile()).OfferUpgrade());
    QCOMPARE(messages.shown.size(), askedNextStart ? 1 : 0);
    // A run that was not launched in the first start must not have started the updater in the
    // second start either, since no Yes was given.
    if (!launched)
        QVERIFY(!QFileInfo::exists(site.Record()));
}

void TestCheckVersion::updaterRefresh_data()
{
    QTest::addColumn<QString>("local");      // version; null: no local updater
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("waiting");    // version; null: none waits
    QTest::addColumn<bool>("copied");

    const QString name = QStringLiteral("TarlomV.exe");
    const QString none;
    QTest::newRow("second part greater, first lower") << "2.0.0.0" << name << "1.9.0.0" << true;
    QTest::newRow("equal") << "1.9.0.0" << name << "1.9.0.0" << false;
    QTest::newRow("local missing") << none << name << "1.9.0.0" << true;
    QTest::newRow("waiting missing") << "1.9.0.0" << name << none << false;
    QTest::newRow("fourth part greater") << "1.9.0.0" << name << "1.9.0.1" << true;
    QTest::newRow("no part greater") << "1.9.0.1" << name << "1.9.0.0" << false;
    QTest::newRow("local in another case") << "1.9.0.0" << "tarlomv.exe" << "2.0.0.0" << true;
}

void TestCheckVersion::updaterRefresh()
{
    QFETCH(QString, local);
    QFETCH(QString, localName);
    QFETCH(QString, waiting);
    QFETCH(bool, copied);

    TSite site;
    // Netdir without its trailing "/".
    QVERIFY(site.WriteIni(site.network.chopped(1), QStringLiteral("1")));
    QVERIFY(Place(QStringLiteral("5.10.12.3"), site.ProgramFile()));
    const QString target = site.program + localName;
    if (!local.isNull()) {
        QVERIFY(Place(local, target));
        // The local copy loses its execute bits, so the check below shows that the refreshed file
        // gets them.
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    if (!waiting.isNull())
        QVERIFY(Place(waiting, site.upgrade + QStringLiteral("Tarlomv.exe")));
    const QByteArray before = TestKit::ReadAll(target);
    const QStringList filesBefore = QDir(site.program).entryList(QDir::Files);

    TCheckVersion check(site.ProgramFile());
    QCOMPARE(check.NewUpdaterWaiting(), copied);
    // RefreshUpdater performs the copy that NewUpdaterWaiting reported.
    check.RefreshUpdater();

    QCOMPARE(TestKit::ReadAll(target), copied ? TestKit::ReadAll(site.upgrade + QStringLiteral("Tarlomv.exe")) : before);
    if (copied) {
        const QFileDevice::Permissions exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(target).permissions() & exec, exec);
    }
    // The same file replaced: no second updater, no temporary file left.
    QStringList expected = filesBefore;
    if (!expected.contains(localName))
        expected.append(localName);
    expected.sort();
    QCOMPARE(QDir(site.program).entryList(QDir::Files, QDir::Name), expected);
}

void TestCheckVersion::updaterCopyFailureIgnored()
{
    // A folder holds the updater's name: the copy cannot take it, and the start goes on.
    TSite site;
    QVERIFY(site.WriteIni(site.network, QStringLiteral("1")));
    QVERIFY(Place(QStringLiteral("5.10.12.3"), site.ProgramFile()));
    QVERIFY(Place(QStringLiteral("2.0.0.0"), site.upgrade + QStringLiteral("Tarlomv.exe")));
    QVERIFY(QDir().mkdir(site.program + QStringLiteral("TarlomV.exe")));

    TCheckVersion check(site.ProgramFile());
    QVERIFY(check.NewUpdaterWaiting());
    // CopyUpdater reports the failure, and RefreshUpdater must not throw. The folder stays, and no
    // file is left beside it.
    QVERIFY(!check.CopyUpdater());
    check.RefreshUpdater();
    QVERIFY(QFileInfo(site.program + QStringLiteral("TarlomV.exe")).isDir());
    QCOMPARE(QDir(site.program).entryList(QDir::Files), (QStringList{QStringLiteral("QXMentes"), QStringLiteral("Tarlom.ini")}));
}

void TestCheckVersion::networkFolder_data()
{
    // "@" stands for the network folder of the site, without its trailing "/".
    QTest::addColumn<bool>("iniExists");
    QTest::addColumn<QString>("netDir");  // null: key missing
    QTest::addColumn<QString>("expected");

    QTest::newRow("with trailing /") << true << "@/" << "@/";
    QTest::newRow("without trailing /") << true << "@" << "@/";
    QTest::newRow("empty") << true << "" << "";
    QTest::newRow("key missing") << true << QString() << "";
    QTest::newRow("no Tarlom.ini") << false << QString() << "";
}

void TestCheckVersion::networkFolder()
{
    QFETCH(bool, iniExists);
    QFETCH(QString, netDir);
    QFETCH(QString, expected);

    TSite site;
    const QString folder = site.network.chopped(1);
    if (iniExists)
        QVERIFY(site.WriteIni(netDir.isNull() ? netDir : QString(netDir).replace(QLatin1Char('@'), folder), {}));
    expected.replace(QLatin1Char('@'), folder);

    const TCheckVersion check(site.ProgramFile());
    QCOMPARE(check.ReadNetDir(), expected);
    // The update folder is always the network folder plus "Upgrade/". With no network folder it is
    // the relative "Upgrade/".
    QCOMPARE(check.UpdateFolder(), expected + QStringLiteral("Upgrade/"));
}

void TestCheckVersion::relativeUpdateFolder()
{
    // An empty Netdir: "Upgrade/" of the current folder holds the waiting files.
    TSite site;
    QVERIFY(site.WriteIni(QStringLiteral(""), QStringLiteral("1")));
    QVERIFY(Place(QStringLiteral("5.10.12.3"), site.ProgramFile()));
    QVERIFY(WriteExecutable(site.program + QStringLiteral("TarlomV.exe"), kRecordingScript));
    QVERIFY(Place(QStringLiteral("5.10.13.0"), site.upgrade + QStringLiteral("QXMentes")));
    QVERIFY(Place(QStringLiteral("2.0.0.0"), site.upgrade + QStringLiteral("Tarlomv.exe")));

    // With an empty Netdir, "Upgrade/" resolves against the current folder, so the network folder
    // becomes the current folder.
    const TCurrentFolder inNetwork(site.network);
    MsgRecorder messages;
    TCheckVersion check(site.ProgramFile());
    check.RefreshUpdater();
    QCOMPARE(TestKit::ReadAll(site.program + QStringLiteral("TarlomV.exe")),
             TestKit::ReadAll(site.upgrade + QStringLiteral("Tarlomv.exe")));
    // No answer is queued, so the question is declined and the start continues.
    QVERIFY(check.OfferUpgrade());
    QCOMPARE(messages.shown, QStringList{Question(QStringLiteral("5.10.12.3"), QStringLiteral("5.10.13.0"))});
    QCOMPARE(check.CurrentVersion(), QStringLiteral("5.10.12.3"));
    QCOMPARE(check.WaitingVersion(), QStringLiteral("5.10.13.0"));
}

void TestCheckVersion::searchFlagCannotBeArmed_data()
{
    QTest::addColumn<bool>("folderInPlace");
    // Tarlom.ini cannot be written (a folder holds its name; tests may run as root, to
    // whom permissions are no bar), or there is none: a new one is not made.
    QTest::newRow("Tarlom.ini not writable") << true;
    QTest::newRow("no Tarlom.ini") << false;
}

void TestCheckVersion::searchFlagCannotBeArmed()
{
    QFETCH(bool, folderInPlace);

    TSite site;
    if (folderInPlace)
        QVERIFY(QDir().mkdir(site.Ini()));
    QVERIFY(Place(QStringLiteral("5.10.12.3"), site.ProgramFile()));
    QVERIFY(WriteExecutable(site.program + QStringLiteral("TarlomV.exe"), kRecordingScript));
    QVERIFY(Place(QStringLiteral("5.10.13.0"), site.upgrade + QStringLiteral("QXMentes")));

    // Without a usable Tarlom.ini there is no Netdir either, so the waiting program is only found
    // through the relative "Upgrade/".
    const TCurrentFolder inNetwork(site.network);
    MsgRecorder messages;
    messages.answers << true;
    TCheckVersion check(site.ProgramFile());
    QVERIFY(check.NewProgramWaiting());  // so only the flag stops the offer
    QVERIFY(!check.SearchAllowed());
    QVERIFY(check.OfferUpgrade());
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(QFileInfo(site.Ini()).isDir(), folderInPlace);
    // No Tarlom.ini is created when none existed.
    QCOMPARE(QFileInfo::exists(site.Ini()), folderInPlace);
    if (folderInPlace)
        QVERIFY_THROWS_EXCEPTION(EInOutError, check.SetSearchFlag(true));
}

void TestCheckVersion::startFailures_data()
{
    // Each message is the reason expected after kFailureHead. The row names carry the shell code
    // each failure maps to.
    QTest::addColumn<QByteArray>("updater");  // content; "@" stands for the path of a file
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("hugeEnvironment");
    QTest::addColumn<QString>("message");

    QTest::newRow("interpreter missing: 2") << QByteArray("#!/nonexistent/sh\n") << true << false
                                            << "The specified file was not found.";
    QTest::newRow("interpreter path through a file: 3") << QByteArray("#!@/sh\n") << true << false
                                                        << "The specified path was not found.";
    QTest::newRow("no exec bit: 11") << kRecordingScript << false << false
                                     << "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    QTest::newRow("not a program: 11") << QByteArray("plain text\n") << true << false
                                       << "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    QTest::newRow("environment too large: 0") << kRecordingScript << true << true
                                              << "The system is out of memory or resources.";
}

void TestCheckVersion::startFailures()
{
    QFETCH(QByteArray, updater);
    QFETCH(bool, executable);
    QFETCH(bool, hugeEnvironment);
    QFETCH(QString, message);

    TSite site;
    QVERIFY(site.WriteIni(site.network, QStringLiteral("1")));
    QVERIFY(Place(QStringLiteral("5.10.12.3"), site.ProgramFile()));
    QVERIFY(Place(QStringLiteral("5.10.13.0"), site.upgrade + QStringLiteral("QXMentes")));
    // (A path without blanks: the interpreter line ends at the first.)
    updater.replace("@", QFile::encodeName(m_fixtures.first()));
    QVERIFY(WriteExecutable(site.program + QStringLiteral("TarlomV.exe"), updater, executable));

    // One variable longer than the kernel takes for a single text: the exec fails E2BIG.
    const QByteArray variable = "QX_TEST_HUGE";
    if (hugeEnvironment)
        qputenv(variable.constData(), QByteArray(256 * 1024, 'x'));
    // The variable is unset on every exit from the scope, including a failing check, even in rows
    // that never set it.
    const auto restore = qScopeGuard([&] { qunsetenv(variable.constData()); });

    MsgRecorder messages;
    messages.answers << true;
    // After Yes, OfferUpgrade returns false even though the start failed. It shows the question,
    // then a PlainError with the reason.
    QVERIFY(!TCheckVersion(site.ProgramFile()).OfferUpgrade());
    QCOMPARE(messages.shown,
             (QStringList{Question(QStringLiteral("5.10.12.3"), QStringLiteral("5.10.13.0")), kFailureHead + message}));
    QCOMPARE(messages.kinds, (QList<TMsgKind>{TMsgKind::PlainConfirm, TMsgKind::PlainError}));
}

void TestCheckVersion::shellExecute_data()
{
    // Paths are relative to a fresh folder (with a blank in its name).
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("content");  // null: nothing made at that path
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("result");          // kShellStarted: any success (> 32)

    // These rows expect a missing file, or an empty path, to give kShellFileNotFound. A missing
    // folder, or a regular file used as a folder, gives kShellPathNotFound. A file without execute
    // bits, a file that is not a program, or a folder gives kShellBadFormat.
    QTest::newRow("missing file") << "prog" << QByteArray() << true << kShellFileNotFound;
    QTest::newRow("missing folder") << "nofolder/prog" << QByteArray() << true << kShellPathNotFound;
    QTest::newRow("a file as folder") << "file/prog" << QByteArray() << true << kShellPathNotFound;
    QTest::newRow("empty path") << "" << QByteArray() << true << kShellFileNotFound;
    QTest::newRow("no exec bit") << "prog" << kRecordingScript << false << kShellBadFormat;
    QTest::newRow("exec bit, not a program") << "prog" << QByteArray("\x01\x02 data\n") << true << kShellBadFormat;
    QTest::newRow("a folder") << "sub" << QByteArray() << true << kShellBadFormat;
    QTest::newRow("script") << "prog" << kRecordingScript << true << kShellStarted;
}

void TestCheckVersion::shellExecute()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(int, result);

    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/a folder/");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("sub")));
    QVERIFY(TestKit::WriteFile(folder + QStringLiteral("file"), "x"));
    // An empty program stays empty instead of becoming the folder's own path.
    const QString path = program.isEmpty() ? program : folder + program;
    if (!content.isNull())
        QVERIFY(WriteExecutable(path, content, executable));

    // The blank and the non-ASCII argument check that each argument arrives whole and unchanged.
    const QStringList arguments = {QStringLiteral("QXMENTES"), QStringLiteral("two words"), QStringLiteral("ő")};
    const int got = ShellExecuteDetached(path, arguments);
    // Nothing of ours is left to reap: the started program is not our child.
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    const int error = errno;
    QCOMPARE(reaped, -1);
    QCOMPARE(error, ECHILD);
    if (result != kShellStarted) {
        QCOMPARE(got, result);
        return;
    }
    // Success is any value above 32, as with the Windows ShellExecute call.
    QVERIFY2(got > 32, qPrintable(QString::number(got)));
    const QString record = folder + QStringLiteral("updater-ran");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    const QStringList lines = QString::fromUtf8(TestKit::ReadAll(record)).split(QLatin1Char('\n'));
    // The record holds the three arguments, then the started program's resolved current folder,
    // then its standard input.
    QCOMPARE(lines.mid(0, 5), arguments + QStringList({QDir::current().canonicalPath(), QStringLiteral("/dev/null")}));
    // The recorded parent process is not this test, which matches the empty waitpid result above.
    QVERIFY(lines.value(5).toLongLong() != ::getpid());
}

QTEST_GUILESS_MAIN(TestCheckVersion)
#include "TestCheckVersion.moc"
