// The engine's discovery of an installation: configuration, server-or-client, login and
// the databases that open — on the embedded engine and over TCP to the private server.

#include "platform/firebird/IBDatabase.h"
#include "platform/IniFile.h"
#include "platform/Exceptions.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"
#include "wizard/core/QXEngine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// programDir must end with a separator, because the file name is appended as it is. A failing
// QVERIFY here only returns from this helper; the calling test carries on to its own checks.
void WriteTarlomIni(const QString& programDir, const QString& body)
{
    QFile file(programDir + QStringLiteral("Tarlom.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body.toUtf8());
}

} // namespace

// The tests set and read the engine's F-prefixed members directly, steering single discovery steps
// without going through a user interface.
class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void serverMachine_data();
    void serverMachine();
    void missingTarlomIniUsesProgramFolder();
    void netdirKeyInCapitals();
    void networkFolderSeparator_data();
    void networkFolderSeparator();
    void onlyTheDatabasesThatOpen_data();
    void onlyTheDatabasesThatOpen();
    void unreachableServerFindsNothing();
    void mainDatabaseMissingKeepsAdministrator_data();
    void mainDatabaseMissingKeepsAdministrator();
    void administratorRefusedApplicationAccountWorks();
    void unreadableBackupLogLosesNothing();
    void silentServerDoesNotHang();
    void configurationFileForms_data();
    void configurationFileForms();

private:
    QTemporaryDir m_dir;
    // Folder with a trailing slash holding the two product databases from initTestCase; the data
    // functions read it too.
    QString m_dataDir;
};

// Both databases get the product schema and rows. Their names are the two that later tests expect
// FDatabases to list.
void TestEngine::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QVERIFY(m_dir.isValid());
    // The slash is added here so database names can be appended directly.
    m_dataDir = m_dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_dataDir));
    // Only two of the five product databases exist.
    for (const char* name : {"tarlom.gdb", "berlet.gdb"})
        FbTestEnv::CreateDatabase(m_dataDir + QString::fromLatin1(name), FbTestEnv::ProductSchema(), FbTestEnv::ProductRows());
}

// The addresses column is a newline-separated list of this machine's addresses. The host name is
// what HostNameProvider returns. server is the FServerMachine value expected for the ini's path.
void TestEngine::serverMachine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<bool>("server");

    // A path with a drive letter and no host counts as this machine, whatever the addresses.
    QTest::newRow("drive letter") << "C:\\Data\\tarlom.gdb" << "10.0.0.5" << "PC1" << true;
    QTest::newRow("localhost") << "localhost:C:\\Data\\tarlom.gdb" << "" << "PC1" << true;
    // Addresses and names are compared as whole values.
    QTest::newRow("address of this machine") << "192.168.0.10:D:\\QX\\tarlom.gdb" << "192.168.0.10" << "PC1" << true;
    // Any address in the list can match. The "/3050" port is removed before the address is
    // compared.
    QTest::newRow("second address of this machine") << "10.1.1.7/3050:/opt/qx/tarlom.gdb" << "192.168.0.10\n10.1.1.7" << "PC1" << true;
    QTest::newRow("server address within ours") << "192.168.0.1:D:\\QX\\tarlom.gdb" << "192.168.0.10" << "PC1" << false;
    QTest::newRow("client address longer") << "192.168.1.10:D:\\QX\\tarlom.gdb" << "192.168.1.100" << "PC1" << false;
    QTest::newRow("other address") << "192.168.0.2:D:\\QX\\tarlom.gdb" << "192.168.0.10" << "PC1" << false;
    // Host names match without regard to case: SRV in the path against srv as this host.
    QTest::newRow("host srv") << "SRV:D:\\QX\\tarlom.gdb" << "" << "srv" << true;
    QTest::newRow("host SRV2") << "SRV:D:\\QX\\tarlom.gdb" << "" << "SRV2" << false;
    QTest::newRow("host within the server name") << "SRV2:D:\\QX\\tarlom.gdb" << "" << "srv" << false;
    QTest::newRow("host PC1") << "SRV:D:\\QX\\tarlom.gdb" << "" << "PC1" << false;
    // A qualified name in the path matches the host by its first label: Srv.Ceg.Local against SRV.
    // The next row shows srv2 still fails against srv.
    QTest::newRow("qualified name of this host") << "Srv.Ceg.Local:D:\\QX\\tarlom.gdb" << "" << "SRV" << true;
    QTest::newRow("qualified name of another host") << "srv2.ceg.local:D:\\QX\\tarlom.gdb" << "" << "srv" << false;
    // The reverse also holds: the bare label srv matches the qualified host srv.ceg.local. The row
    // after shows that two qualified names in different domains do not match.
    QTest::newRow("this host qualified") << "srv:/opt/qx/tarlom.gdb" << "" << "srv.ceg.local" << true;
    QTest::newRow("both qualified, other domain") << "srv.masik.local:/opt/qx/tarlom.gdb" << "" << "srv.ceg.local" << false;
    QTest::newRow("address is no name") << "10.0.0.5:/opt/qx/tarlom.gdb" << "" << "10" << false;
    QTest::newRow("posix bare") << "/opt/qx/tarlom.gdb" << "" << "PC1" << true;
    QTest::newRow("posix remote") << "srv:/opt/qx/tarlom.gdb" << "" << "PC1" << false;
    QTest::newRow("posix remote is this host") << "srv:/opt/qx/tarlom.gdb" << "" << "SRV" << true;
    QTest::newRow("port is not part of the host") << "srv/3055:/opt/qx/tarlom.gdb" << "" << "srv" << true;
    // The loopback address is treated like any other address and must appear in the list. The
    // literal name localhost in the next row counts as this machine.
    QTest::newRow("loopback address is not listed") << "127.0.0.1/3055:/opt/qx/tarlom.gdb" << "10.0.0.5" << "PC1" << false;
    QTest::newRow("localhost with port") << "localhost/3055:/opt/qx/tarlom.gdb" << "" << "PC1" << true;
    // With no database path, the machine counts as a client.
    QTest::newRow("no path") << "" << "10.0.0.5" << "PC1" << false;
}

// Injecting the addresses and the host name makes the result independent of the machine running
// the test. DetectServerMachine must also leave FDatabasePath as the ini wrote it.
void TestEngine::serverMachine()
{
    QFETCH(QString, path);
    QFETCH(QString, addresses);
    QFETCH(QString, hostName);
    QFETCH(bool, server);

    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=X:\\QX\\\r\n").arg(path));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.FLocalAddresses = addresses;
    // The lambda holds its own copy of the row's host name.
    engine.HostNameProvider = [hostName] { return hostName; };
    engine.DetectServerMachine();
    QCOMPARE(engine.FServerMachine, server);
    QCOMPARE(engine.FDatabasePath, path);
}

// With no Tarlom.ini at all, everything falls back to the program folder. The path is bare, so the
// machine counts as a server. The folder holds no database, so nothing is found, and the database
// is left disconnected.
void TestEngine::missingTarlomIniUsesProgramFolder()
{
    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QCOMPARE(engine.FNetDir, programDir);
    QCOMPARE(engine.FDatabasePath, programDir + QStringLiteral("tarlom.gdb"));
    QCOMPARE(engine.FDatabaseDir, programDir);
    QVERIFY(engine.FDatabases.isEmpty());
    QVERIFY(engine.FServerMachine);
    QVERIFY(engine.FBackupLog.isEmpty());
    QVERIFY(!database.Connected());
}

// Section and key names are matched without regard to case. The backup log path is built from the
// network folder.
void TestEngine::netdirKeyInCapitals()
{
    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    WriteTarlomIni(programDir, QStringLiteral("[INITIAL]\r\nNETDIR=/srv/net/\r\nibdbpath=/srv/db/tarlom.gdb\r\n"));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    // GetDatabasePath alone reads the ini and also fills FNetDir, without a full
    // DiscoverEnvironment.
    QCOMPARE(engine.GetDatabasePath(), QStringLiteral("/srv/db/tarlom.gdb"));
    QCOMPARE(engine.FNetDir, QStringLiteral("/srv/net/"));
    QCOMPARE(engine.BackupLogPath(), QStringLiteral("/srv/net/Backup.log"));
}

// The slash is added only when missing, and never to an empty value. An empty value leaves
// "Backup.log" relative to the current folder.
void TestEngine::networkFolderSeparator_data()
{
    QTest::addColumn<QString>("netdir");
    QTest::addColumn<QString>("folder");
    QTest::newRow("without the final /") << "/srv/tarlom" << "/srv/tarlom/";
    QTest::newRow("with it") << "/srv/tarlom/" << "/srv/tarlom/";
    QTest::newRow("empty: the current folder") << "" << "";
}

void TestEngine::networkFolderSeparator()
{
    // The log, the server record and the restore flag are the folder + their names.
    QFETCH(QString, netdir);
    QFETCH(QString, folder);
    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=/srv/db/tarlom.gdb\r\nnetdir=%1\r\n").arg(netdir));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.GetDatabasePath();
    QCOMPARE(engine.FNetDir, folder);
    QCOMPARE(engine.BackupLogPath(), folder + QStringLiteral("Backup.log"));
}

// Reads m_dataDir, which initTestCase fills, because QtTest runs initTestCase before any data
// function. The same main database is reached by a bare path (server machine) and over TCP
// (client).
void TestEngine::onlyTheDatabasesThatOpen_data()
{
    QTest::addColumn<QString>("mainPath");
    QTest::addColumn<bool>("server");
    QTest::newRow("embedded") << m_dataDir + QStringLiteral("tarlom.gdb") << true;
    QTest::newRow("tcp") << FbTestEnv::TcpPath(m_dataDir + QStringLiteral("tarlom.gdb")) << false;
}

// Params start with the application login. Discovery must switch them to the administrator login
// in place, leaving the lc_ctype line where it was. Only the two databases that exist are listed,
// and the connection is closed again.
void TestEngine::onlyTheDatabasesThatOpen()
{
    QFETCH(QString, mainPath);
    QFETCH(bool, server);

    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside the first path is
    // not taken for the second marker.
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(mainPath, programDir));
    TIBDatabase database;
    database.Params = {QStringLiteral("user_name=qxuser"), QStringLiteral("password=quorbanti"), QStringLiteral("lc_ctype=WIN1250")};
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QVERIFY(engine.FAdminLogin);
    QCOMPARE(engine.FDatabases, QStringList({QStringLiteral("tarlom.gdb"), QStringLiteral("berlet.gdb")}));
    QCOMPARE(engine.FServerMachine, server);
    QVERIFY(!database.Connected());
    // The administrator login stays set for every later connection, and the lines
    // that were there keep their place.
    QCOMPARE(database.Params, QStringList({QStringLiteral("user_name=sysdba"), QStringLiteral("password=plinthora"),
                                          QStringLiteral("lc_ctype=WIN1250")}));
}

// The host is given as an address with a closed port, so every attach fails. No login is chosen,
// nothing is found, and the application login stays in Params.
void TestEngine::unreachableServerFindsNothing()
{
    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    // m_dataDir ends with a slash, so the database name follows it directly.
    const QString path = QStringLiteral("127.0.0.1/%1:%2tarlom.gdb").arg(FbTestEnv::ClosedPort()).arg(m_dataDir);
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(path, programDir));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QVERIFY(!engine.FAdminLogin);
    QVERIFY(engine.FDatabases.isEmpty());
    QVERIFY(database.Params.contains(QStringLiteral("user_name=qxuser")));
    QVERIFY(database.Params.contains(QStringLiteral("password=quorbanti")));
}

void TestEngine::mainDatabaseMissingKeepsAdministrator_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("embedded") << false;
    QTest::newRow("tcp") << true;
}

// Both rows share the folder. berlet.gdb is created only by the first row that gets here, and
// tarlom.gdb is never created.
void TestEngine::mainDatabaseMissingKeepsAdministrator()
{
    // The main database is gone from the server, the others are there: the login that
    // can back them up and restore the main one stays.
    QFETCH(bool, tcp);
    const QString folder = m_dir.filePath(QStringLiteral("nomain")) + QLatin1Char('/');
    if (!QFileInfo::exists(folder + QStringLiteral("berlet.gdb"))) {
        QVERIFY(QDir().mkpath(folder));
        FbTestEnv::CreateDatabase(folder + QStringLiteral("berlet.gdb"), FbTestEnv::ProductSchema());
    }
    const QString main = folder + QStringLiteral("tarlom.gdb");
    // Guards the premise: the main database must really be missing.
    QVERIFY(!QFileInfo::exists(main));

    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n")
                                   .arg(tcp ? FbTestEnv::TcpPath(main) : main, programDir));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QVERIFY(engine.FAdminLogin);
    QCOMPARE(engine.FDatabases, QStringList(QStringLiteral("berlet.gdb")));
    QVERIFY(database.Params.contains(QStringLiteral("user_name=sysdba")));
    QVERIFY(database.Params.contains(QStringLiteral("password=plinthora")));
}

// The administrator password is changed for both user managers, so no administrator login the
// product tries can work. The application account exists, so discovery must still list both
// databases under that account.
void TestEngine::administratorRefusedApplicationAccountWorks()
{
    // A server of its own whose administrator has another password than the product
    // expects, and which knows the application account.
    QTemporaryDir state;
    FbTestEnv::ScratchServer server(state.path());
    const QString folder = m_dir.filePath(QStringLiteral("scratch")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    // Prefix of the scratch server's TCP address and a colon; both databases are created and
    // reached through it.
    const QString prefix = server.TcpServer() + QLatin1Char(':');
    for (const char* name : {"tarlom.gdb", "scan.gdb"})
        FbTestEnv::CreateDatabase(prefix + folder + QString::fromLatin1(name), FbTestEnv::ProductSchema());
    FbTestEnv::Execute(prefix + folder + QStringLiteral("tarlom.gdb"),
                       {QStringLiteral("create user qxuser password 'quorbanti' using plugin Srp"),
                        QStringLiteral("alter user sysdba password 'masik' using plugin Srp"),
                        QStringLiteral("alter user sysdba password 'masik' using plugin Legacy_UserManager")});

    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    // No netdir key, so the network folder is left to its default.
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\n").arg(prefix + folder));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QVERIFY(!engine.FAdminLogin);
    QCOMPARE(engine.FDatabases, QStringList({QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb")}));
    QVERIFY(database.Params.contains(QStringLiteral("user_name=qxuser")));

    // A missing main database does not hide the refusal.
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=%1hianyzo.gdb\r\n").arg(prefix + folder));
    TIBDatabase database2;
    TQXEngine missingMain({programDir, {}}, database2);
    missingMain.DiscoverEnvironment();
    QVERIFY(!missingMain.FAdminLogin);
    QCOMPARE(missingMain.FDatabases, QStringList({QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb")}));
    QVERIFY(database2.Params.contains(QStringLiteral("user_name=qxuser")));
}

// A directory named like the log makes reading fail. The same directory makes writing fail, until
// it is replaced by a real file.
void TestEngine::unreadableBackupLogLosesNothing()
{
    // A folder where the log should be: the start shows why and goes on with an empty
    // log; saving fails while the file stays unreadable, and merges once it is back.
    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    const QString log = programDir + QStringLiteral("Backup.log");
    QVERIFY(QDir().mkpath(log + QStringLiteral("/inside")));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    TestKit::MsgRecorder messages;
    engine.DiscoverEnvironment();
    // Exactly one message, of the error kind, naming the log path; the final check below shows
    // saving adds no further message.
    QCOMPARE(messages.kinds, QList<TMsgKind>({TMsgKind::Error}));
    QVERIFY(messages.shown.first().startsWith(QStringLiteral("Hiba történt a(z) ") + log + QStringLiteral(" fájl olvasása közben!\r")));
    QVERIFY(engine.FBackupLog.isEmpty());

    // An entry only this engine holds; after the merge below it must follow the entry already in
    // the file.
    const QString own = QStringLiteral("D:\\DATA\\QX2405171430v5_10_12-tarlom.gbk");
    engine.FBackupLog.append(own);
    // The failed save must throw and must leave the directory in place.
    QVERIFY_THROWS_EXCEPTION(EInOutError, engine.SaveBackupLog());
    QVERIFY(QFileInfo(log + QStringLiteral("/inside")).isDir());

    // The file is back with another machine's entry: it is kept, ours is added.
    QVERIFY(QDir(log).removeRecursively());
    const QString other = QStringLiteral("D:\\DATA\\QX2405161200v5_10_12-tarlom.gbk");
    QVERIFY(TestKit::WriteFile(log, (other + QStringLiteral("\r\n")).toUtf8()));
    // Saving keeps the entry found in the file, then appends this engine's own, each line ending
    // in CRLF.
    engine.SaveBackupLog();
    QCOMPARE(engine.FBackupLog, QStringList({other, own}));
    QCOMPARE(TestKit::ReadAll(log), (other + QStringLiteral("\r\n") + own + QStringLiteral("\r\n")).toUtf8());
    QCOMPARE(messages.shown.size(), 1);
}

// The test asserts no time limit of its own: it finishes only if the engine's wait on the silent
// server is bounded.
void TestEngine::silentServerDoesNotHang()
{
    // A server that takes the connection and never answers: the bounded connect time
    // ends the wait, and the start goes on with nothing found.
    FbTestEnv::SilentServer silent;
    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    WriteTarlomIni(programDir, QStringLiteral("[Initial]\r\nIBDBPath=127.0.0.1/%1:/db/tarlom.gdb\r\n").arg(silent.Port()));
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QVERIFY(!engine.FAdminLogin);
    QVERIFY(engine.FDatabases.isEmpty());
}

// An ini file that exists but has no keys gives empty values. A missing file, as in
// missingTarlomIniUsesProgramFolder, gives the program folder.
void TestEngine::configurationFileForms_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("databasePath");
    QTest::addColumn<QString>("netDir");

    QTest::newRow("empty file") << QByteArray() << QString() << QString();
    QTest::newRow("no keys") << QByteArray("[Initial]\r\n") << QString() << QString();
    // "mentések" and "ő" in code page 1250: é = 0xE9, ő = 0xF5.
    QTest::newRow("code page 1250") << QByteArray("[Initial]\r\nIBDBPath=/adat/f\xF5k\xF6nyv/tarlom.gdb\r\nnetdir=/h\xE1l\xF3zat/\r\n")
                                    << QStringLiteral("/adat/főkönyv/tarlom.gdb") << QStringLiteral("/hálózat/");
    // The same path in UTF-8 must read to the same text as in the code page row, so the reader
    // tells the two encodings apart.
    QTest::newRow("UTF-8") << QByteArray("[Initial]\r\nIBDBPath=/adat/f\xC5\x91k\xC3\xB6nyv/tarlom.gdb\r\n")
                           << QStringLiteral("/adat/főkönyv/tarlom.gdb") << QString();
    // Lines end in a bare LF here, and blanks around the key and the value are dropped.
    QTest::newRow("blanks around values") << QByteArray("[Initial]\nIBDBPath =  /x/tarlom.gdb  \n") << QStringLiteral("/x/tarlom.gdb") << QString();
}

void TestEngine::configurationFileForms()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, databasePath);
    QFETCH(QString, netDir);

    QTemporaryDir program;
    const QString programDir = program.path() + QLatin1Char('/');
    // The bytes are written raw; WriteTarlomIni would encode them as UTF-8 first.
    QFile file(programDir + QStringLiteral("Tarlom.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    TIBDatabase database;
    TQXEngine engine({programDir, {}}, database);
    engine.DiscoverEnvironment();
    QCOMPARE(engine.FDatabasePath, databasePath);
    QCOMPARE(engine.FNetDir, netDir);
    QVERIFY(engine.FDatabases.isEmpty());
    // Checked only for the rows without a path, because a path decides the result by its own form.
    if (databasePath.isEmpty())
        QVERIFY(!engine.FServerMachine);  // no path: the machine counts as a client
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestEngine)
#include "TestEngine.moc"
