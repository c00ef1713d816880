// The product's database accounts and their rights, made at start on the machine that
// holds the main database. Runs against a server of its own: the accounts live in the
// server's security database, and one case changes the administrator's password. The
// local protocol reaches that server because this process's Firebird root is its root.

#include "platform/firebird/IBClient.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/DatabaseAccounts.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace FbTestEnv;

namespace {

const QStringList kTables = {QStringLiteral("CREATE TABLE actuser (usernum INTEGER, ipadress VARCHAR(40), handle INTEGER)"),
                             QStringLiteral("CREATE TABLE szamla (id INTEGER, osszeg INTEGER)"),
                             QStringLiteral("CREATE TABLE partner (id INTEGER, nev VARCHAR(60))")};

// An open connection (a product client, or the tables' owner at work).
std::unique_ptr<TIBDatabase> Connect(const QString& path, const QStringList& params)
{
    auto database = std::make_unique<TIBDatabase>();
    database->DatabaseName = path;
    database->Params = params;
    database->Open();
    return database;
}

// Whether a statement runs under a login.
bool Runs(const QString& path, const QString& user, const QString& password, const QString& sql)
{
    try {
        TIBDatabase database;
        database.DatabaseName = path;
        database.Params = LoginParams(user, password);
        database.Open();
        TIBQuery query(database);
        query.SQL = sql;
        if (sql.startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive)) {
            query.Open();
            query.Close();
        } else {
            query.ExecSQL();
        }
        database.Close();
        return true;
    } catch (const EIBError&) {
        return false;
    }
}

}  // namespace

class TestDatabaseAccounts : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchServer> m_server;

    QString ProgramDir() const { return m_dir.filePath(QStringLiteral("program")) + QLatin1Char('/'); }
    QString DbFile(const QString& name) const { return m_dir.filePath(QStringLiteral("db/") + name); }
    QString Tcp(const QString& file) const { return m_server->TcpServer() + QLatin1Char(':') + file; }

    void WriteConfig(const QString& content)
    {
        QVERIFY(TestKit::WriteFile(ProgramDir() + QStringLiteral("Tarlom.ini"), content.toUtf8()));
    }

    // The server's users, in upper case where the server folded them.
    QStringList Users(const QString& password = kAdminPassword) const
    {
        TIBSecurityService security;
        security.Protocol = TProtocol::TCP;
        security.ServerName = m_server->TcpServer();
        security.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + password};
        return security.DisplayUsers();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void passwordDeciphers();
    void nothingWithoutLocalFile_data();
    void nothingWithoutLocalFile();
    void freshServerGetsAccountsAndRights();
    void existingAccountsKeptRightsRenewed();
    void quotedNamesGranted();
    void adminRefusedApplicationAccountGrants();
};

void TestDatabaseAccounts::initTestCase()
{
    TestKit::QuietOffscreenMessages();
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("db"))));
    QVERIFY(QDir().mkpath(ProgramDir()));
    // Before the client library reads its configuration: this process's local server
    // is the scratch server.
    const QString state = m_dir.filePath(QStringLiteral("server"));
    try {
        m_server = std::make_unique<ScratchServer>(state);
    } catch (const Exception& error) {
        QFAIL(qPrintable(QStringLiteral("The scratch Firebird server did not start: ") + error.Message()));
    }
    qputenv("FIREBIRD", QFile::encodeName(state + QStringLiteral("/root")));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(state + QStringLiteral("/run/lock")));
    qputenv("FIREBIRD_TMP", QFile::encodeName(state + QStringLiteral("/run/tmp")));
}

void TestDatabaseAccounts::cleanupTestCase()
{
    ShutdownIBClient();
    m_server.reset();
}

void TestDatabaseAccounts::passwordDeciphers()
{
    // The application account's password is the one the program's other logins use.
    QCOMPARE(ProvisioningPassword(), kAppPassword);
}

void TestDatabaseAccounts::nothingWithoutLocalFile_data()
{
    QTest::addColumn<QString>("config");
    const QString db = DbFile(QStringLiteral("tarlom.gdb"));
    QTest::newRow("no key") << QStringLiteral("[Initial]\r\nNetdir=/tmp/\r\n");
    QTest::newRow("empty") << QStringLiteral("[Initial]\r\nIBDBPath=   \r\n");
    QTest::newRow("missing file") << QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(DbFile(QStringLiteral("nincs.gdb")));
    QTest::newRow("folder") << QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(m_dir.filePath(QStringLiteral("db")));
    QTest::newRow("drive letter") << QStringLiteral("[Initial]\r\nIBDBPath=C:\\QX\\tarlom.gdb\r\n");
    // The server's own file, named with the server in front: no file of this machine.
    QTest::newRow("remote") << QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(Tcp(db));
}

void TestDatabaseAccounts::nothingWithoutLocalFile()
{
    QFETCH(QString, config);
    const QString db = DbFile(QStringLiteral("tarlom.gdb"));
    if (!QFileInfo::exists(db))
        CreateDatabase(Tcp(db), kTables);
    WriteConfig(config);

    TestKit::MsgRecorder boxes;
    QVERIFY(EnsureDatabaseAccounts(ProgramDir()));
    QCOMPARE(boxes.shown, QStringList());
    QCOMPARE(Users(), QStringList({QStringLiteral("SYSDBA")}));
    QCOMPARE(QueryInteger(Tcp(db), QStringLiteral("SELECT count(*) FROM rdb$user_privileges WHERE rdb$user IN "
                                                  "('QXPUBLIC', 'QXPARTNER')")),
             0);
}

void TestDatabaseAccounts::freshServerGetsAccountsAndRights()
{
    const QString file = DbFile(QStringLiteral("fresh.gdb"));
    CreateDatabase(Tcp(file), kTables);
    WriteConfig(QStringLiteral("[Initial]\r\nIBDBPath=  %1 \r\n").arg(file));

    {
        // Product clients are connected: the server holds the file, and the local
        // connection goes through it.
        const auto client = Connect(Tcp(file), AdminParams());
        TestKit::MsgRecorder boxes;
        QVERIFY(EnsureDatabaseAccounts(ProgramDir()));
        QCOMPARE(boxes.shown, QStringList());
    }

    QStringList users = Users();
    users.sort();
    QCOMPARE(users, QStringList({QStringLiteral("QXPARTNER"), QStringLiteral("QXPUBLIC"), QStringLiteral("QXUSER"),
                                 QStringLiteral("SYSDBA")}));

    // Each account can do exactly what it was given.
    const QString db = Tcp(file);
    struct Case {
        const char* user;
        const char* password;
        const char* sql;
        bool allowed;
    };
    const Case cases[] = {
        {"qxuser", "quorbanti", "SELECT 1 FROM rdb$database", true},
        {"qxpublic", "qxdun1987", "SELECT * FROM actuser", true},
        {"qxpublic", "qxdun1987", "SELECT * FROM szamla", true},
        {"qxpublic", "qxdun1987", "SELECT * FROM partner", true},
        {"qxpublic", "qxdun1987", "INSERT INTO szamla VALUES (1, 2)", false},
        {"qxpublic", "qxdun1987", "INSERT INTO partner VALUES (1, 'x')", false},
        {"qxpartner", "qxmorsels1961", "INSERT INTO partner VALUES (1, 'Kovács Kft.')", true},
        {"qxpartner", "qxmorsels1961", "UPDATE partner SET nev = 'Szabó Bt.' WHERE id = 1", true},
        {"qxpartner", "qxmorsels1961", "SELECT * FROM partner", true},
        {"qxpartner", "qxmorsels1961", "DELETE FROM partner", false},
        {"qxpartner", "qxmorsels1961", "SELECT * FROM szamla", false},
    };
    for (const Case& c : cases)
        QVERIFY2(Runs(db, QString::fromLatin1(c.user), QString::fromLatin1(c.password), QString::fromUtf8(c.sql)) ==
                     c.allowed,
                 c.sql);
}

void TestDatabaseAccounts::existingAccountsKeptRightsRenewed()
{
    // The public account in other letter case counts as present; a right taken away
    // is given again at the next start; a partner table in any letter case gets the
    // partner account's rights.
    const QString file = DbFile(QStringLiteral("again.gdb"));
    CreateDatabase(Tcp(file), {QStringLiteral("CREATE TABLE Partner (id INTEGER)"),
                               QStringLiteral("CREATE TABLE tetel (id INTEGER)")});
    {
        // A user name in mixed case needs a quoted name, which only a dialect 3
        // database takes (the service and unquoted names fold to upper case).
        TIBDatabase admin;
        admin.DatabaseName = Tcp(DbFile(QStringLiteral("dialect3.gdb")));
        admin.Params = AdminParams();
        admin.SQLDialect = 3;
        admin.CreateDatabase();
        for (const char* sql : {"DROP USER qxpublic", "CREATE USER \"Qxpublic\" PASSWORD 'masik1'"}) {
            TIBQuery query(admin);
            query.SQL = QString::fromLatin1(sql);
            query.ExecSQL();
        }
        admin.Close();
    }
    WriteConfig(QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(file));
    QStringList before = Users();
    before.sort();

    // The file is free: the connection goes to the embedded engine.
    TestKit::MsgRecorder boxes;
    QVERIFY(EnsureDatabaseAccounts(ProgramDir()));
    QCOMPARE(boxes.shown, QStringList());
    QStringList after = Users();
    after.sort();
    QCOMPARE(after, before);
    QVERIFY(after.contains(QStringLiteral("Qxpublic")));

    const QString privileges = QStringLiteral("SELECT count(*) FROM rdb$user_privileges WHERE rdb$user = '%1' "
                                              "AND rdb$relation_name = '%2' AND rdb$privilege = '%3'");
    QCOMPARE(QueryInteger(Tcp(file), privileges.arg(QStringLiteral("QXPUBLIC"), QStringLiteral("TETEL"), QStringLiteral("S"))), 1);
    for (const char* privilege : {"I", "U", "S"})
        QCOMPARE(QueryInteger(Tcp(file), privileges.arg(QStringLiteral("QXPARTNER"), QStringLiteral("PARTNER"),
                                                        QString::fromLatin1(privilege))),
                 1);

    Execute(Tcp(file), {QStringLiteral("REVOKE SELECT ON tetel FROM qxpublic")});
    QVERIFY(EnsureDatabaseAccounts(ProgramDir()));
    QCOMPARE(QueryInteger(Tcp(file), privileges.arg(QStringLiteral("QXPUBLIC"), QStringLiteral("TETEL"), QStringLiteral("S"))), 1);
}

void TestDatabaseAccounts::quotedNamesGranted()
{
    // A dialect 3 database holds tables that only a quoted name reaches: mixed case,
    // accented letters, a reserved word, a quote. Each gets its rights; a partner table
    // in mixed case gets the partner account's too.
    const QString file = DbFile(QStringLiteral("quoted.gdb"));
    {
        TIBDatabase admin;
        admin.DatabaseName = Tcp(file);
        admin.Params = AdminParams();
        admin.SQLDialect = 3;
        admin.CreateDatabase();
        for (const char* sql : {"CREATE TABLE actuser (id INTEGER)", "CREATE TABLE \"Invoice\" (id INTEGER)",
                                "CREATE TABLE \"Partner\" (id INTEGER, nev VARCHAR(60))",
                                "CREATE TABLE \"Számla \"\"2024\"\"\" (id INTEGER)", "CREATE TABLE \"select\" (id INTEGER)",
                                "CREATE TABLE tetel (id INTEGER)"}) {
            TIBQuery query(admin);
            query.SQL = QString::fromUtf8(sql);
            query.ExecSQL();
        }
        admin.Close();
    }
    WriteConfig(QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(file));

    TestKit::MsgRecorder boxes;
    QVERIFY(EnsureDatabaseAccounts(ProgramDir()));
    QCOMPARE(boxes.shown, QStringList());

    const QString privileges = QStringLiteral("SELECT count(*) FROM rdb$user_privileges WHERE rdb$user = '%1' "
                                              "AND rdb$relation_name = '%2' AND rdb$privilege = '%3'");
    for (const QString& table : {QStringLiteral("ACTUSER"), QStringLiteral("Invoice"), QStringLiteral("Partner"),
                                 QStringLiteral("Számla \"2024\""), QStringLiteral("select"), QStringLiteral("TETEL")})
        QVERIFY2(QueryInteger(Tcp(file), privileges.arg(QStringLiteral("QXPUBLIC"), table, QStringLiteral("S"))) == 1,
                 qPrintable(table));
    for (const char* privilege : {"I", "U", "S"})
        QCOMPARE(QueryInteger(Tcp(file), privileges.arg(QStringLiteral("QXPARTNER"), QStringLiteral("Partner"),
                                                        QString::fromLatin1(privilege))),
                 1);
    QCOMPARE(QueryInteger(Tcp(file), QStringLiteral("SELECT count(*) FROM rdb$user_privileges WHERE rdb$user = 'QXPARTNER'")), 3);
}

void TestDatabaseAccounts::adminRefusedApplicationAccountGrants()
{
    // The administrator's password differs on this server; the application account
    // owns the tables and grants the rights itself.
    const QString file = DbFile(QStringLiteral("owned.gdb"));
    CreateDatabase(Tcp(file), {});
    if (!Users().contains(QStringLiteral("QXUSER")))
        Execute(Tcp(file), {QStringLiteral("CREATE USER qxuser PASSWORD 'quorbanti'")});
    Execute(Tcp(file), {QStringLiteral("GRANT CREATE TABLE TO USER qxuser"),
                        // The administrator's own table, which the application account
                        // cannot grant: it fails, and the tables after it get theirs.
                        QStringLiteral("CREATE TABLE belso (id INTEGER)")});
    {
        const auto owner = Connect(Tcp(file), AppParams());
        for (const QString& ddl : kTables) {
            TIBQuery query(*owner);
            query.SQL = ddl;
            query.ExecSQL();
        }
        owner->Close();
    }
    Execute(Tcp(file), {QStringLiteral("ALTER USER sysdba PASSWORD 'masik' USING PLUGIN Srp"),
                        QStringLiteral("ALTER USER sysdba PASSWORD 'masik' USING PLUGIN Legacy_UserManager")});
    WriteConfig(QStringLiteral("[Initial]\r\nIBDBPath=%1\r\n").arg(file));

    const auto client = Connect(Tcp(file), AppParams());
    TestKit::MsgRecorder boxes;
    QVERIFY(EnsureDatabaseAccounts(ProgramDir()));
    // The security service refused the administrator: said once, with the support
    // desk's telephone line. The table that could not be granted: said once, at the
    // end, with the server's reason.
    QCOMPARE(boxes.shown.size(), 2);
    QVERIFY2(boxes.shown.first().startsWith(ConnectionFailureText()), qPrintable(boxes.shown.first()));
    QVERIFY(boxes.shown.first().contains(QStringLiteral("\rTel.: ")));
    QCOMPARE(boxes.kinds, QList<TMsgKind>({TMsgKind::PlainError, TMsgKind::PlainError}));
    const QString grants = boxes.shown.last();
    QVERIFY2(grants.startsWith(QStringLiteral("Hiba történt az adatbázis-felhasználók beállítása közben.\r"
                                              "A probléma megoldásával kapcsolatban hívja ügyfélszolgálatunkat\rTel.: ")),
             qPrintable(grants));
    QVERIFY2(grants.contains(QStringLiteral("\r\rA hiba oka:\rNem sikerült jogot adni ezekre a táblákra:\rBELSO:\r")),
             qPrintable(grants));
    QVERIFY2(grants.contains(QStringLiteral("GRANT failed")), qPrintable(grants));
    for (const QString& granted : {QStringLiteral("ACTUSER"), QStringLiteral("PARTNER"), QStringLiteral("SZAMLA")})
        QVERIFY2(!grants.contains(granted), qPrintable(grants));

    TIBQuery query(*client);
    query.SQL = QStringLiteral("SELECT count(*) AS n FROM rdb$user_privileges WHERE rdb$grantor = 'QXUSER' AND "
                               "rdb$user IN ('QXPUBLIC', 'QXPARTNER')");
    query.Open();
    // Three tables selectable by the public account, three rights on partner: the
    // tables after the failed one were granted.
    QCOMPARE(query.FieldAsInteger(QStringLiteral("n")), 6);
}

QTEST_GUILESS_MAIN(TestDatabaseAccounts)
#include "TestDatabaseAccounts.moc"
