// The Firebird connection layer against the private server over TCP and against the
// embedded engine (bare paths of files that the server does not hold).

#include "platform/firebird/IBDatabase.h"
#include "support/FbTestEnv.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;

namespace {

// Checks TIBDatabase and TIBQuery against two copies of one fixture database. One copy is created
// through the server over TCP (m_serverFile); the other is created by bare path through this
// process's embedded engine (m_embeddedFile). initTestCase must run first, since every later slot
// reads or changes those rows. Slots whose data function calls AddKinds run their body once per
// kind, and Path turns the kind into the database name to open. kHungarian mixes accented letters,
// a dash, typographic quotes and a section sign, so text conversion is tested beyond plain ASCII.
const QString kHungarian = QStringLiteral("Árvíztűrő tükörfúrógép – ŐŰ őű „idézet” §");

// zeta is created before beta so that the sorted result tableNames expects cannot come from
// creation order. The view and the two global temporary tables are there to be left out of
// GetTableNames.
QStringList FixtureSchema()
{
    return {
        QStringLiteral("CREATE TABLE zeta (id INTEGER)"),
        QStringLiteral("CREATE TABLE items (id INTEGER NOT NULL, small_n SMALLINT, amount NUMERIC(15,2), "
                       "name VARCHAR(80), code CHAR(4))"),
        QStringLiteral("CREATE TABLE beta (id INTEGER)"),
        QStringLiteral("CREATE VIEW v_items AS SELECT id FROM items"),
        QStringLiteral("CREATE GLOBAL TEMPORARY TABLE gtt_tx (id INTEGER) ON COMMIT DELETE ROWS"),
        QStringLiteral("CREATE GLOBAL TEMPORARY TABLE gtt_session (id INTEGER) ON COMMIT PRESERVE ROWS"),
    };
}

// Row 2 carries negative values for the sign checks, and row 3 is NULL in every column except id,
// for the null readings in readByColumnName.
QStringList FixtureRows()
{
    return {
        QStringLiteral("INSERT INTO items VALUES (1, 10, 12.50, 'első', 'A')"),
        QStringLiteral("INSERT INTO items VALUES (2, -20, -3.75, 'második', 'B')"),
        QStringLiteral("INSERT INTO items VALUES (3, NULL, NULL, NULL, NULL)"),
    };
}

}  // namespace

class TestIBDatabase : public QObject {
    Q_OBJECT

private:
    // Holds both fixture files, plus whatever missingDatabaseFile names without creating it.
    QTemporaryDir m_dir;
    QString m_serverFile;    // held by the server only
    QString m_embeddedFile;  // opened by this process's embedded engine only

    // The fixture database of a connection kind: "tcp" or "embedded".
    QString Path(const QString& kind) const
    {
        // Only "tcp" goes through TcpPath; any other kind string, "embedded" included, opens the
        // bare file path.
        return kind == QLatin1String("tcp") ? TcpPath(m_serverFile) : m_embeddedFile;
    }

    // Every _data slot that calls this gets exactly these two rows, and the row names appear in
    // the test output.
    static void AddKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server over TCP") << QStringLiteral("tcp");
        QTest::newRow("embedded engine") << QStringLiteral("embedded");
    }

    // Any exception from Open propagates out of the calling slot and fails it.
    void OpenAdmin(TIBDatabase& db, const QString& kind) const
    {
        db.DatabaseName = Path(kind);
        db.Params = AdminParams();
        db.Open();
    }

private slots:
    // Runs before every other slot; all of them depend on the two fixture files it creates.
    void initTestCase()
    {
        QX_REQUIRE_FB_SERVER();
        // Has to run before logins and any other slot that signs in with kAppUser or AppParams.
        QVERIFY_THROWS_NO_EXCEPTION(EnsureAppAccount());
        QVERIFY(m_dir.isValid());
        m_serverFile = m_dir.filePath(QStringLiteral("server.gdb"));
        m_embeddedFile = m_dir.filePath(QStringLiteral("embedded.gdb"));
        // Both files get the same schema and rows, so the data-driven slots can assert the same
        // values for either kind. The server file is named through TcpPath so that the server
        // creates and holds it.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(m_serverFile), FixtureSchema(), FixtureRows()));
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(m_embeddedFile, FixtureSchema(), FixtureRows()));
    }

    // All three refused rows expect the same GDS code and message, whether the user is unknown or
    // only the password is wrong.
    void logins_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("administrator") << kAdminUser << kAdminPassword << true;
        QTest::newRow("application account") << kAppUser << kAppPassword << true;
        QTest::newRow("administrator refused") << kAdminUser << QStringLiteral("rossz") << false;
        QTest::newRow("application account refused") << kAppUser << QStringLiteral("rossz") << false;
        QTest::newRow("unknown user") << QStringLiteral("senki") << QStringLiteral("semmi") << false;
    }

    // An accepted row also proves who the server thinks is logged in; a refused row checks the
    // code, the text and that nothing stays connected.
    void logins()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        TIBDatabase db;
        db.DatabaseName = Path(QStringLiteral("tcp"));
        db.Params = LoginParams(user, password);
        if (accepted) {
            QVERIFY_THROWS_NO_EXCEPTION(db.Open());
            QVERIFY(db.Connected());
            TIBQuery query(db);
            query.SQL = QStringLiteral("SELECT CURRENT_USER AS who FROM RDB$DATABASE");
            query.Open();
            // CURRENT_USER comes back in upper case, and possibly with trailing blanks, so it is
            // trimmed and compared with the upper-cased name.
            QCOMPARE(query.FieldAsString(QStringLiteral("who")).trimmed(), user.toUpper());
            query.Close();
            db.Close();
            QVERIFY(!db.Connected());
            return;
        }
        // QFAIL returns from the slot, so reaching the catch means Open threw EIBError; any other
        // exception type escapes and fails the slot.
        try {
            db.Open();
            QFAIL("the login was accepted");
        } catch (const EIBError& error) {
            QCOMPARE(error.GDSCode(), ISC_STATUS(isc_login));
            QVERIFY2(error.Message().contains(QStringLiteral("user name and password are not defined")),
                     qPrintable(error.Message()));
        }
        QVERIFY(!db.Connected());
    }

    // The start-up's order: the administrator is refused, then the application account
    // opens the same connection object.
    void refusedLoginThenOtherLogin()
    {
        // Only Params changes between the two Open calls, so a failed Open must leave the same
        // object ready for another attempt.
        TIBDatabase db;
        db.DatabaseName = Path(QStringLiteral("tcp"));
        db.Params = LoginParams(kAdminUser, QStringLiteral("rossz"));
        QVERIFY_THROWS_EXCEPTION(EIBError, db.Open());
        QVERIFY(!db.Connected());
        db.Params = AppParams();
        QVERIFY_THROWS_NO_EXCEPTION(db.Open());
        QVERIFY(db.Connected());
    }

    void unreachableServers_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("closed port") << false;
        QTest::newRow("server that never answers") << true;
    }

    // Both fail with an error instead of waiting for minutes; the silent one within the
    // connect timeout.
    void unreachableServers()
    {
        // The closed-port row is refused at once; the silent row accepts the TCP connection but
        // never answers, so only the timeout can end it.
        QFETCH(bool, silent);
        std::unique_ptr<SilentServer> server;
        int port = 0;
        if (silent) {
            server = std::make_unique<SilentServer>();
            port = server->Port();
        } else {
            port = ClosedPort();
        }
        TIBDatabase db;
        // The host/port:file form addresses a chosen port instead of the fixture server's own.
        db.DatabaseName = QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(m_serverFile);
        db.Params = AdminParams();
        // One second bounds the silent row; without it Open could wait for the network layer's
        // much longer default.
        db.ConnectTimeoutSeconds = 1;
        try {
            db.Open();
            QFAIL("the connection opened");
        } catch (const EIBError& error) {
            QVERIFY2(!error.Message().isEmpty(), "no server text");
            // Only the closed port has a fixed GDS code; for the silent server any error with text
            // is accepted.
            if (!silent)
                QCOMPARE(error.GDSCode(), ISC_STATUS(isc_network_error));
        }
        QVERIFY(!db.Connected());
    }

    void missingDatabaseFile()
    {
        TIBDatabase db;
        const QString missing = m_dir.filePath(QStringLiteral("nincs.gdb"));
        db.DatabaseName = TcpPath(missing);
        db.Params = AdminParams();
        try {
            db.Open();
            QFAIL("a missing file opened");
        } catch (const EIBError& error) {
            // The message has to name the missing path so the user can see which file failed.
            QVERIFY2(error.Message().contains(missing), qPrintable(error.Message()));
        }
        QVERIFY(!db.Connected());
    }

    // The client's provider order: TCP and localhost forms reach the server; a bare path
    // of a free file is the embedded engine; a bare path of a file that the server holds
    // goes to the server through loopback.
    void pathForms()
    {
        const QString sql = QStringLiteral(
            "SELECT MON$REMOTE_PROTOCOL AS protocol FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        // Each call opens its own connection, which ends when the lambda returns. An embedded
        // attachment has a NULL remote protocol, and that NULL is mapped to "embedded".
        auto protocolOf = [&](const QString& path) {
            TIBDatabase db;
            db.DatabaseName = path;
            db.Params = AdminParams();
            db.Open();
            TIBQuery query(db);
            query.SQL = sql;
            query.Open();
            return query.FieldIsNull(QStringLiteral("protocol")) ? QStringLiteral("embedded")
                                                                 : query.FieldAsString(QStringLiteral("protocol"));
        };
        QCOMPARE(protocolOf(TcpPath(m_serverFile)).trimmed(), QStringLiteral("TCPv4"));
        // left(3) accepts either TCPv4 or TCPv6, whichever address localhost resolves to.
        QCOMPARE(protocolOf(LocalhostPath(m_serverFile)).trimmed().left(3), QStringLiteral("TCP"));
        QCOMPARE(protocolOf(m_embeddedFile), QStringLiteral("embedded"));

        // holder keeps the server attached to m_serverFile until the slot ends, so the bare path
        // at the next step is already in use by the server and must be routed to it.
        TIBDatabase holder;
        holder.DatabaseName = TcpPath(m_serverFile);
        holder.Params = AdminParams();
        holder.Open();
        QCOMPARE(protocolOf(m_serverFile).trimmed().left(3), QStringLiteral("TCP"));
    }

    void createdDatabase_data() { AddKinds(); }

    void createdDatabase()
    {
        QFETCH(QString, kind);
        TIBDatabase db;
        OpenAdmin(db, kind);
        TIBQuery query(db);
        query.SQL = QStringLiteral(
            "SELECT d.MON$PAGE_SIZE AS page_size, d.MON$SQL_DIALECT AS dialect, r.RDB$CHARACTER_SET_NAME AS charset "
            "FROM MON$DATABASE d CROSS JOIN RDB$DATABASE r");
        query.Open();
        // Both kinds must come out of CreateDatabase with the same page size, dialect and
        // character set.
        QCOMPARE(query.FieldAsInteger(QStringLiteral("page_size")), 8192);
        QCOMPARE(query.FieldAsInteger(QStringLiteral("dialect")), 1);
        QCOMPARE(query.FieldAsString(QStringLiteral("charset")).trimmed(), QStringLiteral("WIN1250"));
    }

    void readByColumnName_data() { AddKinds(); }

    void readByColumnName()
    {
        QFETCH(QString, kind);
        TIBDatabase db;
        OpenAdmin(db, kind);
        TIBQuery query(db);
        query.SQL = QStringLiteral("SELECT count(id) AS cusernum FROM items");
        query.Open();
        // The alias is written in lower case, yet both spellings find it, so column lookup ignores
        // case.
        QCOMPARE(query.FieldAsInteger(QStringLiteral("cusernum")), 3);
        QCOMPARE(query.FieldAsInteger(QStringLiteral("CUSERNUM")), 3);

        // The query is already active; assigning new SQL and calling Open again must work without
        // an explicit Close.
        query.SQL = QStringLiteral("SELECT id, small_n, amount, name, code FROM items ORDER BY id");
        query.Open();
        QVERIFY(query.Active());
        QVERIFY(!query.Eof());
        QCOMPARE(query.FieldAsInteger(QStringLiteral("Id")), 1);
        QCOMPARE(query.FieldAsInteger(QStringLiteral("small_n")), 10);
        // FieldAsInteger cuts a NUMERIC toward zero: 12.50 gives 12 here and -3.75 gives -3 below,
        // where rounding would give 13 and -4.
        QCOMPARE(query.FieldAsInteger(QStringLiteral("amount")), 12);
        // The string form keeps the column's scale of two decimals, so 12.5 reads as "12.50".
        QCOMPARE(query.FieldAsString(QStringLiteral("amount")), QStringLiteral("12.50"));
        QCOMPARE(query.FieldAsString(QStringLiteral("name")), QStringLiteral("első"));
        // CHAR(4) pads "A" with blanks to four characters, so it is trimmed before comparing.
        QCOMPARE(query.FieldAsString(QStringLiteral("code")).trimmed(), QStringLiteral("A"));
        QVERIFY(!query.FieldIsNull(QStringLiteral("name")));
        // An unknown column throws instead of returning a default value.
        QVERIFY_THROWS_EXCEPTION(EIBError, query.FieldAsInteger(QStringLiteral("nincs")));

        query.Next();
        QCOMPARE(query.FieldAsInteger(QStringLiteral("small_n")), -20);
        QCOMPARE(query.FieldAsInteger(QStringLiteral("amount")), -3);
        QCOMPARE(query.FieldAsString(QStringLiteral("amount")), QStringLiteral("-3.75"));

        query.Next();
        QCOMPARE(query.FieldAsInteger(QStringLiteral("id")), 3);
        QVERIFY(query.FieldIsNull(QStringLiteral("small_n")));
        // A NULL reads as 0 through FieldAsInteger and as a null QString through FieldAsString, so
        // FieldIsNull is the only way to tell NULL from zero.
        QCOMPARE(query.FieldAsInteger(QStringLiteral("small_n")), 0);
        QCOMPARE(query.FieldAsString(QStringLiteral("name")), QString());

        query.Next();
        QVERIFY(query.Eof());
        query.Close();
        QVERIFY(!query.Active());

        // A query that matches no row is at Eof straight after Open.
        query.SQL = QStringLiteral("SELECT id FROM items WHERE id < 0");
        query.Open();
        QVERIFY(query.Eof());
    }

    void execWithParameters_data() { AddKinds(); }

    void execWithParameters()
    {
        QFETCH(QString, kind);
        TIBDatabase db;
        OpenAdmin(db, kind);
        TIBQuery query(db);
        query.SQL = QStringLiteral("INSERT INTO items (id, small_n, amount, name, code) VALUES (?, ?, ?, ?, ?)");
        // An empty QVariant binds NULL, and the double 2.5 is stored in NUMERIC(15,2) as 2.50.
        query.Params = {100, 7, 2.5, QStringLiteral("paraméter"), QVariant()};
        QVERIFY_THROWS_NO_EXCEPTION(query.ExecSQL());
        // Text for a number and a number for text are converted by the server.
        query.Params = {QStringLiteral("101"), qint64(8), QStringLiteral("1.25"), 42, QStringLiteral("X")};
        QVERIFY_THROWS_NO_EXCEPTION(query.ExecSQL());

        query.SQL = QStringLiteral("SELECT id, small_n, amount, name, code FROM items WHERE id >= ? ORDER BY id");
        // One placeholder, so exactly one parameter; the rows from both inserts come back in id
        // order.
        query.Params = {100};
        query.Open();
        QCOMPARE(query.FieldAsInteger(QStringLiteral("id")), 100);
        QCOMPARE(query.FieldAsInteger(QStringLiteral("small_n")), 7);
        QCOMPARE(query.FieldAsString(QStringLiteral("amount")), QStringLiteral("2.50"));
        QCOMPARE(query.FieldAsString(QStringLiteral("name")), QStringLiteral("paraméter"));
        QVERIFY(query.FieldIsNull(QStringLiteral("code")));
        query.Next();
        QCOMPARE(query.FieldAsInteger(QStringLiteral("id")), 101);
        // The integer 42 was bound to the VARCHAR column and comes back as the text "42".
        QCOMPARE(query.FieldAsString(QStringLiteral("name")), QStringLiteral("42"));
        query.Next();
        QVERIFY(query.Eof());

        query.SQL = QStringLiteral("DELETE FROM items WHERE id = ? OR name = ?");
        // Deletes row 100 by id and row 101 by its name "42", so the count below must drop to 0.
        query.Params = {100, QStringLiteral("42")};
        query.ExecSQL();
        QCOMPARE(QueryCount(db, QStringLiteral("SELECT count(*) AS n FROM items WHERE id >= 100")), 0);

        // A parameter count that does not fit the statement is an error, not a guess.
        query.SQL = QStringLiteral("DELETE FROM items WHERE id = ?");
        // One placeholder with zero parameters and with two parameters: both cases must throw.
        query.Params = {};
        QVERIFY_THROWS_EXCEPTION(EIBError, query.ExecSQL());
        query.Params = {1, 2};
        QVERIFY_THROWS_EXCEPTION(EIBError, query.ExecSQL());
        // A failing statement leaves the connection usable.
        query.SQL = QStringLiteral("SELECT nincs FROM items");
        query.Params = {};
        QVERIFY_THROWS_EXCEPTION(EIBError, query.Open());
        // The three fixture rows still count after the failed Open, so the connection stays
        // usable.
        QCOMPARE(QueryCount(db, QStringLiteral("SELECT count(*) AS n FROM items")), 3);
        // Discards whatever this slot left open in the default transaction, so nothing it did is
        // kept.
        db.DefaultTransaction().Rollback();
    }

    void hungarianText_data() { AddKinds(); }

    // Text crosses the connection as WIN1250 and is stored as WIN1250, both through a
    // parameter and inside the SQL text.
    void hungarianText()
    {
        QFETCH(QString, kind);
        {
            // The writes happen on a connection that is closed, and so committed, before a fresh
            // connection reads them back. The values therefore come from the database, not from
            // the writing connection.
            TIBDatabase db;
            OpenAdmin(db, kind);
            TIBQuery query(db);
            query.SQL = QStringLiteral("INSERT INTO items (id, name) VALUES (?, ?)");
            query.Params = {200, kHungarian};
            query.ExecSQL();
            // kHungarian contains no apostrophe, so it can sit inside the quoted SQL literal as it
            // is.
            query.SQL = QStringLiteral("INSERT INTO items (id, name) VALUES (201, '%1')").arg(kHungarian);
            query.Params = {};
            query.ExecSQL();
            db.Close();
        }
        TIBDatabase db;
        OpenAdmin(db, kind);
        TIBQuery query(db);
        query.SQL = QStringLiteral(
            "SELECT id, name, octet_length(name) AS bytes, char_length(name) AS chars, "
            "ascii_val(name) AS first_byte FROM items WHERE name = '%1' ORDER BY id")
                        .arg(kHungarian);
        query.Open();
        for (int id : {200, 201}) {
            QVERIFY(!query.Eof());
            QCOMPARE(query.FieldAsInteger(QStringLiteral("id")), id);
            QCOMPARE(query.FieldAsString(QStringLiteral("name")), kHungarian);
            // Every character is one byte in WIN1250, so the byte length, the character length and
            // QString::size all match; the test text has no character outside the BMP.
            QCOMPARE(query.FieldAsInteger(QStringLiteral("bytes")), kHungarian.size());
            QCOMPARE(query.FieldAsInteger(QStringLiteral("chars")), kHungarian.size());
            QCOMPARE(query.FieldAsInteger(QStringLiteral("first_byte")), 0xC1);  // "Á" in code page 1250
            query.Next();
        }
        QVERIFY(query.Eof());
        // Removes the two rows this slot added.
        query.SQL = QStringLiteral("DELETE FROM items WHERE id IN (200, 201)");
        query.ExecSQL();
    }

    void tableNames_data() { AddKinds(); }

    void tableNames()
    {
        QFETCH(QString, kind);
        TIBDatabase db;
        OpenAdmin(db, kind);
        // The names are sorted and upper case, and exclude the view and both global temporary
        // tables.
        QCOMPARE(db.GetTableNames(), (QStringList{"BETA", "ITEMS", "ZETA"}));
        // It leaves no transaction of its own open, and keeps one that was open.
        QVERIFY(!db.DefaultTransaction().InTransaction());
        // With a transaction started by the caller, GetTableNames must still work and must leave
        // that transaction running.
        db.DefaultTransaction().StartTransaction();
        QCOMPARE(db.GetTableNames().size(), 3);
        QVERIFY(db.DefaultTransaction().InTransaction());
    }

    void transactions_data() { AddKinds(); }

    void transactions()
    {
        QFETCH(QString, kind);
        const QString count = QStringLiteral("SELECT count(*) AS n FROM items WHERE id IN (300, 301)");
        {
            TIBDatabase db;
            OpenAdmin(db, kind);
            TIBQuery query(db);
            query.SQL = QStringLiteral("INSERT INTO items (id) VALUES (300)");
            query.ExecSQL();  // starts the default transaction
            QVERIFY(db.DefaultTransaction().InTransaction());
            // Discards row 300; the next ExecSQL starts a new default transaction for row 301.
            db.DefaultTransaction().Rollback();
            query.SQL = QStringLiteral("INSERT INTO items (id) VALUES (301)");
            query.ExecSQL();
            db.Close();  // commits what is open
            QVERIFY(!db.Connected());
        }
        TIBDatabase db;
        OpenAdmin(db, kind);
        // Row 300 was rolled back and row 301 survived the Close, so the shared count is 1.
        QCOMPARE(QueryCount(db, QStringLiteral("SELECT count(*) AS n FROM items WHERE id = 300")), 0);
        QCOMPARE(QueryCount(db, count), 1);
        TIBQuery query(db);
        query.SQL = QStringLiteral("DELETE FROM items WHERE id = 301");
        query.ExecSQL();
        // After the commit, QueryCount runs in a new transaction, which no longer sees row 301.
        db.DefaultTransaction().Commit();
        QCOMPARE(QueryCount(db, count), 0);
    }

    // A connection closed under a query: the query fails cleanly and can be reused.
    void queryOutlivesConnection()
    {
        TIBDatabase db;
        // Only the TCP kind is exercised here.
        OpenAdmin(db, QStringLiteral("tcp"));
        TIBQuery query(db);
        query.SQL = QStringLiteral("SELECT id FROM items ORDER BY id");
        query.Open();
        db.Close();
        // The query still holds its SQL, but its connection is gone, so Open must throw EIBError.
        QVERIFY_THROWS_EXCEPTION(EIBError, query.Open());
        query.Close();
        // The same TIBDatabase object is reopened, and the query bound to it works again.
        db.Open();
        QVERIFY_THROWS_NO_EXCEPTION(query.Open());
        QCOMPARE(query.FieldAsInteger(QStringLiteral("id")), 1);
    }

    void productDatabases()
    {
        const QString dir = m_dir.filePath(QStringLiteral("product"));
        QStringList paths;
        // CreateProductDatabases gets the target directory and a "server:" prefix, and returns the
        // full paths it created.
        QVERIFY_THROWS_NO_EXCEPTION(paths = CreateProductDatabases(dir, TcpServer() + QLatin1Char(':')));
        QCOMPARE(paths.size(), 5);
        // The first path is tarlom.gdb in that directory, in TcpPath form.
        QCOMPARE(paths.first(), TcpPath(dir + QStringLiteral("/tarlom.gdb")));
        for (const QString& path : paths) {
            TIBDatabase db;
            db.DatabaseName = path;
            db.Params = AppParams();
            db.Open();
            // Each of the five databases must open with the application account and hold the same
            // five tables.
            QCOMPARE(db.GetTableNames(),
                     (QStringList{"ACTUSER", "IACTUSER", "PARTNER", "QXIACTUSER", "SZAMLA"}));
        }
        TIBDatabase db;
        db.DatabaseName = paths.first();
        db.Params = AdminParams();
        db.Open();
        TIBQuery query(db);
        query.SQL = QStringLiteral("SELECT vevo, osszeg FROM szamla WHERE id = 1");
        query.Open();
        QCOMPARE(query.FieldAsString(QStringLiteral("vevo")), QStringLiteral("Árvíztűrő Tükörfúrógép Kft."));
        QCOMPARE(query.FieldAsString(QStringLiteral("osszeg")), QStringLiteral("125000.50"));
        // actuser exists but starts empty.
        QCOMPARE(QueryCount(db, QStringLiteral("SELECT count(usernum) AS n FROM actuser")), 0);
    }

private:
    // The value of column "n" of a one-row SELECT.
    static qint64 QueryCount(TIBDatabase& db, const QString& sql)
    {
        TIBQuery query(db);
        query.SQL = sql;
        query.Open();
        return query.FieldAsInteger(QStringLiteral("n"));
    }
};

// A test of the connection layer needs no GUI, so only a core application object is created.
QTEST_GUILESS_MAIN(TestIBDatabase)
#include "TestIBDatabase.moc"
