// The connected-user check on a real server: the quit request to this machine's clients
// (through a stand-in for the clients' windows, which this system does not have), the
// stale filing rows, the counts and their messages, emptying the user tables, and the
// test whether the main database file is free.

#include "platform/ClientWindows.h"
#include "platform/Exceptions.h"
#include "platform/firebird/IBDatabase.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"
#include "wizard/core/QXEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kHere = QStringLiteral("10.0.0.5");

// Client windows that exist until they have had their number of quit requests (-1:
// never go). Sends and pauses go into one event list, so their order shows.
class FakeWindows final : public TClientWindows {
public:
    // Takes the window map by value and keeps a reference to the caller's event list, so that list
    // must outlive the fake. In the tests it is the Engine's own list, so the engine's pauses and
    // these sends land in one sequence and their interleaving can be compared exactly.
    FakeWindows(QMap<qint64, int> windows, QStringList& events) : m_windows(std::move(windows)), m_events(events) {}
    // A handle exists only while it is in the map. Handles left out of the spec never exist, so
    // the engine sends them nothing, as the "handle of no window" row expects.
    bool WindowExists(qint64 handle) override { return m_windows.contains(handle); }
    void SendText(qint64 handle, const QByteArray& text) override
    {
        // The text is read as Latin-1, so a request shows up as, for example, "send 101 EXITNOW".
        m_events << QStringLiteral("send %1 %2").arg(handle).arg(QString::fromLatin1(text));
        const auto it = m_windows.find(handle);
        // Only positive counts are counted down. A -1 (or 0) window therefore stays forever. With
        // "101:3" the count goes 3, 2, 1, 0 and the window is erased after the third send, so the
        // engine sends exactly three requests.
        if (it != m_windows.end() && it.value() > 0 && --it.value() == 0)
            m_windows.erase(it);
    }

private:
    QMap<qint64, int> m_windows;
    QStringList& m_events;
};

// Installs the fake for one test and gives the previous windows back.
class WindowsScope {
public:
    // Every fake window for a test is built from one short spec string, so the data tables stay
    // one line per row.
    WindowsScope(const QString& spec, QStringList& events)
    {
        // "101:3 102:-1": handle and the requests after which it goes.
        QMap<qint64, int> windows;
        // Empty parts are skipped, so an empty spec installs no windows at all. Section 0 is the
        // handle and everything after the first colon is the count. An item without a colon reads
        // its count as 0, which never goes away.
        for (const QString& item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            windows.insert(item.section(QLatin1Char(':'), 0, 0).toLongLong(), item.section(QLatin1Char(':'), 1).toInt());
        // SetClientWindows hands back whatever was installed before. It is kept here so the
        // destructor can put it back.
        m_previous = SetClientWindows(std::make_unique<FakeWindows>(windows, events));
    }
    // Restoring on destruction keeps the fake from reaching later tests. The scope is declared
    // after the engine, so it goes first.
    ~WindowsScope() { SetClientWindows(std::move(m_previous)); }
    // One scope owns the previous windows, so copying is ruled out rather than restoring them
    // twice.
    WindowsScope(const WindowsScope&) = delete;
    WindowsScope& operator=(const WindowsScope&) = delete;

private:
    // Holds the windows that were installed before this scope, until the destructor returns them.
    std::unique_ptr<TClientWindows> m_previous;
};

// "a 10.0.0.5 101" / "q ..." / "i ...": a row of actuser, qxiactuser or iactuser.
QString InsertRow(const QString& spec)
{
    // The spec needs three space-separated words: tag, address and handle. Fewer words would index
    // past the end of the list.
    const QStringList parts = spec.split(QLatin1Char(' '));
    const QString& address = parts.at(1);
    const QString& handle = parts.at(2);
    // Tag "a" writes to actuser, whose address column is spelled ipadress, as the schema has it.
    if (parts.at(0) == QLatin1String("a"))
        return QStringLiteral("INSERT INTO actuser (usernum, handle, ipadress) VALUES (1, %1, '%2')").arg(handle, address);
    // Tag "q" writes to qxiactuser, whose column is spelled ipaddress.
    if (parts.at(0) == QLatin1String("q"))
        return QStringLiteral("INSERT INTO qxiactuser (usernum, handle, ipaddress) VALUES (1, %1, '%2')").arg(handle, address);
    // Any other tag writes an iactuser row. Its address word is ignored because the insert has no
    // address column, so "i x 5" is a valid spec.
    return QStringLiteral("INSERT INTO iactuser (pkod, handle) VALUES (1, %1)").arg(handle);
}

// Keeps the specs' order, so the rows are inserted in the order the data table lists them.
QStringList InsertRows(const QStringList& specs)
{
    QStringList statements;
    for (const QString& spec : specs)
        statements << InsertRow(spec);
    return statements;
}

// The rows of actuser and qxiactuser in the row spec's form, in stored order.
QStringList UserRows(const QString& path)
{
    // Opens its own administrator connection, independent of any engine under test.
    TIBDatabase db;
    db.DatabaseName = path;
    db.Params = FbTestEnv::AdminParams();
    db.Open();
    QStringList rows;
    TIBQuery query(db);
    // Both selects alias their differently spelled address column to addr, so one field read
    // serves both tables. iactuser is never read, since its rows carry no address.
    for (const auto& [tag, sql] : {std::pair{"a", "SELECT ipadress AS addr, handle FROM actuser"},
                                   std::pair{"q", "SELECT ipaddress AS addr, handle FROM qxiactuser"}}) {
        query.SQL = QString::fromLatin1(sql);
        for (query.Open(); !query.Eof(); query.Next())
            rows << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(tag), query.FieldAsString(QStringLiteral("addr")),
                                                   QString::number(query.FieldAsInteger(QStringLiteral("handle"))));
        // Closed before the same query object takes the second table's SQL.
        query.Close();
    }
    db.Close();
    return rows;
}

// The events expected for count requests: each send of EXITNOW is followed by a 1000 ms pause.
// Requests(2, 102) gives four entries, and a count of 0 gives an empty list.
QStringList Requests(int count, qint64 handle)
{
    QStringList events;
    for (int i = 0; i < count; ++i)
        events << QStringLiteral("send %1 EXITNOW").arg(handle) << QStringLiteral("pause 1000");
    return events;
}

// The warning shown when an actuser client does not quit. The "never quits" rows show the engine
// stops after ten requests to one window and asks no further windows.
const QString kInvoicingRefusal = QStringLiteral(
    "Az adatbázist használó helyi Tarlom számlázó(k) többszöri próbálkozásra sem állt(ak) le.\r"
    "Kérem ez(eke)t manuálisan zárja be!\rAdatbázis visszaállítás megtagadva.");
const QString kFilingRefusal = QStringLiteral(
    "Az adatbázist használó helyi Tarlom iktató(k) többszöri próbálkozásra sem állt(ak) le.\r"
    "Kérem ez(eke)t manuálisan zárja be!\rAdatbázis visszaállítás megtagadva.");

}  // namespace

class TestUserCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void closeLocalClients_data();
    void closeLocalClients();
    void realPauseBlocks();
    void deleteStaleRows_data();
    void deleteStaleRows();
    void deleteStaleRowsFailure_data();
    void deleteStaleRowsFailure();
    void selectionErrorPropagates();
    void counts();
    void countUsersMissingTable();
    void countMessages();
    void clearUserTables();
    void clearUserTablesMissingTable();
    void checkExclusiveAccess_data();
    void checkExclusiveAccess();

private:
    // An engine on a database, logged in as the administrator; its pauses are recorded
    // among the events instead of being slept.
    struct Engine {
        // Declared before engine because engine is constructed with a reference to it; members are
        // built in declaration order.
        TIBDatabase database;
        TQXEngine engine;
        QStringList events;
        Engine(const QString& programDir, const QString& path, const QString& addresses)
            : engine({programDir, {}}, database)
        {
            engine.FDatabasePath = path;
            engine.FLocalAddresses = addresses;
            SetLoginParams(database, FbTestEnv::kAdminUser, FbTestEnv::kAdminPassword);
            // The lambda captures this, so an Engine must never move. MakeEngine keeps it behind a
            // unique_ptr for that reason.
            engine.PauseProvider = [this](int ms) { events << QStringLiteral("pause %1").arg(ms); };
        }
    };
    std::unique_ptr<Engine> MakeEngine(const QString& path, const QString& addresses = kHere)
    {
        return std::make_unique<Engine>(m_programDir, path, addresses);
    }
    QString CreateBroken(const QString& name, const QStringList& ddl);

    QTemporaryDir m_dir;
    QString m_programDir;
    QString m_file;   // the shared database, local path
    QString m_path;   // and its connection path on the server
};

void TestUserCheck::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QVERIFY(m_dir.isValid());
    // The trailing slash lets the engine append file names directly to the program folder.
    m_programDir = m_dir.path() + QLatin1Char('/');
    m_file = m_dir.filePath(QStringLiteral("tarlom.gdb"));
    m_path = FbTestEnv::TcpPath(m_file);
    // Only the schema, no product rows, so the user tables start empty.
    FbTestEnv::CreateDatabase(m_path, FbTestEnv::ProductSchema());
}

void TestUserCheck::init()
{
    // Empties all three user tables before each test, so one test's rows never reach the next. The
    // broken databases live in their own files and are not touched here.
    FbTestEnv::Execute(m_path, {QStringLiteral("DELETE FROM actuser"), QStringLiteral("DELETE FROM iactuser"),
                                QStringLiteral("DELETE FROM qxiactuser")});
}

// A product database whose schema is changed by the DDL after the product's tables.
QString TestUserCheck::CreateBroken(const QString& name, const QStringList& ddl)
{
    const QString path = FbTestEnv::TcpPath(m_dir.filePath(name));
    // The DDL runs after the product schema, so it can drop or alter product tables. Each test
    // passes its own file name because the files stay in m_dir for the whole run.
    FbTestEnv::CreateDatabase(path, FbTestEnv::ProductSchema() + ddl);
    return path;
}

void TestUserCheck::closeLocalClients_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("no row of this machine")
        << kHere << QStringList{"a 10.0.0.9 101", "q 10.0.0.50 201", "i 10.0.0.5 301"} << "101:-1 201:-1 301:-1"
        << QStringList{} << "";
    // The windows 0 and -7 exist, yet nothing is sent: the engine skips handles that are not
    // positive.
    QTest::newRow("zero and negative handles skipped")
        << kHere << QStringList{"a 10.0.0.5 0", "a 10.0.0.5 -7", "q 10.0.0.5 0"} << "0:-1 -7:-1" << QStringList{} << "";
    QTest::newRow("handle of no window") << kHere << QStringList{"a 10.0.0.5 77", "q 10.0.0.5 78"} << "" << QStringList{}
                                         << "";
    QTest::newRow("quits after the third request")
        << kHere << QStringList{"a 10.0.0.5 101"} << "101:3" << Requests(3, 101) << "";
    // The qxiactuser row is inserted first, yet every actuser window is asked before it.
    QTest::newRow("invoicing client first, then filing")
        << kHere << QStringList{"q 10.0.0.5 201", "a 10.0.0.5 101", "a 10.0.0.5 102"} << "101:1 102:2 201:1"
        << Requests(1, 101) + Requests(2, 102) + Requests(1, 201) << "";
    QTest::newRow("invoicing client never quits")
        << kHere << QStringList{"a 10.0.0.5 101", "q 10.0.0.5 201"} << "101:-1 201:1" << Requests(10, 101)
        << kInvoicingRefusal;
    QTest::newRow("filing client never quits")
        << kHere << QStringList{"a 10.0.0.5 101", "q 10.0.0.5 201", "q 10.0.0.5 202"} << "101:1 201:-1 202:1"
        << Requests(1, 101) + Requests(10, 201) << kFilingRefusal;
    QTest::newRow("both addresses of this machine")
        << QStringLiteral("10.0.0.5\n192.168.1.7")
        << QStringList{"a 192.168.1.7 102", "a 10.0.0.5 101", "a 10.0.0.50 103", "q 192.168.1.7 201"}
        << "101:1 102:2 103:-1 201:1" << Requests(1, 101) + Requests(2, 102) + Requests(1, 201) << "";
}

void TestUserCheck::closeLocalClients()
{
    QFETCH(QString, addresses);
    QFETCH(QStringList, rows);
    QFETCH(QString, windows);
    QFETCH(QStringList, events);
    QFETCH(QString, refusal);

    FbTestEnv::Execute(m_path, InsertRows(rows));
    auto e = MakeEngine(m_path, addresses);
    // Sends go into the same list that the engine's pauses fill.
    WindowsScope scope(windows, e->events);
    TestKit::MsgRecorder boxes;
    bool aborted = false;
    try {
        e->engine.CloseLocalClients();
    } catch (const EAbort&) {
        aborted = true;
    }
    // Compared in full and in order, so a missing pause or a changed sequence fails here.
    QCOMPARE(e->events, events);
    QCOMPARE(aborted, !refusal.isEmpty());
    QCOMPARE(boxes.shown, refusal.isEmpty() ? QStringList{} : QStringList{refusal});
    QCOMPARE(boxes.kinds, refusal.isEmpty() ? QList<TMsgKind>{} : QList<TMsgKind>{TMsgKind::Warning});
    // Asking never changes the tables.
    e.reset();
    QStringList kept;
    // iactuser rows are dropped from the expectation because UserRows does not read that table.
    for (const QString& row : rows) {
        if (!row.startsWith(QLatin1String("i ")))
            kept << row;
    }
    QStringList stored = UserRows(m_path);
    // The select has no ORDER BY, so both sides are sorted before comparing.
    kept.sort();
    stored.sort();
    QCOMPARE(stored, kept);
}

void TestUserCheck::realPauseBlocks()
{
    FbTestEnv::Execute(m_path, InsertRows({"a 10.0.0.5 101"}));
    auto e = MakeEngine(m_path);
    // With no provider the engine pauses for real. The events then show only the send, and the
    // elapsed time proves the one pause after it was actually slept.
    e->engine.PauseProvider = {};
    WindowsScope scope(QStringLiteral("101:1"), e->events);
    QElapsedTimer timer;
    timer.start();
    e->engine.CloseLocalClients();
    QCOMPARE(e->events, QStringList{"send 101 EXITNOW"});
    QVERIFY2(timer.elapsed() >= 1000, qPrintable(QString::number(timer.elapsed())));
}

void TestUserCheck::deleteStaleRows_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("remaining");

    const QStringList mixed = {"q 10.0.0.5 0",   "q 10.0.0.5 -3",  "q 10.0.0.5 201", "q 10.0.0.5 77",
                               "q 10.0.0.50 77", "q 10.0.0.9 0",   "q 192.168.1.7 78", "a 10.0.0.5 0",
                               "a 10.0.0.5 77"};
    // Only qxiactuser rows of this machine whose handle names no window are deleted. Here that is
    // 0, -3 and 77. Unlike the quit requests, 0 and negative handles count as stale. Rows of other
    // machines, the live 201, and every actuser row stay.
    QTest::newRow("stale rows of this machine")
        << kHere << mixed << "201:-1"
        << QStringList{"a 10.0.0.5 0", "a 10.0.0.5 77", "q 10.0.0.5 201", "q 10.0.0.50 77", "q 10.0.0.9 0",
                       "q 192.168.1.7 78"};
    QTest::newRow("both addresses") << QStringLiteral("10.0.0.5\n192.168.1.7") << mixed << "201:-1"
                                    << QStringList{"a 10.0.0.5 0", "a 10.0.0.5 77", "q 10.0.0.5 201",
                                                   "q 10.0.0.50 77", "q 10.0.0.9 0"};
    QTest::newRow("no row of this machine") << kHere << QStringList{"q 10.0.0.9 0", "q 10.0.0.50 1"} << ""
                                            << QStringList{"q 10.0.0.50 1", "q 10.0.0.9 0"};
    QTest::newRow("every live client stays") << kHere << QStringList{"q 10.0.0.5 201", "q 10.0.0.5 202"}
                                             << "201:-1 202:-1" << QStringList{"q 10.0.0.5 201", "q 10.0.0.5 202"};
}

void TestUserCheck::deleteStaleRows()
{
    QFETCH(QString, addresses);
    QFETCH(QStringList, rows);
    QFETCH(QString, windows);
    QFETCH(QStringList, remaining);

    FbTestEnv::Execute(m_path, InsertRows(rows));
    auto e = MakeEngine(m_path, addresses);
    WindowsScope scope(windows, e->events);
    TestKit::MsgRecorder boxes;
    e->engine.DeleteStaleRows();
    QCOMPARE(boxes.shown, QStringList{});
    // Neither sends nor pauses: deleting stale rows asks no client to quit.
    QVERIFY(e->events.isEmpty());
    // The transaction must be finished, not left open on the connection.
    QVERIFY(!e->database.DefaultTransaction().InTransaction());
    e.reset();
    QStringList stored = UserRows(m_path);
    stored.sort();
    // The expected lists in the data table are already written in sorted order.
    QCOMPARE(stored, remaining);
}

void TestUserCheck::deleteStaleRowsFailure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("ddl");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("serverText");

    // The stale row with handle 0 is deleted before the one the trigger refuses: the
    // rollback must bring it back.
    QTest::newRow("a delete refused")
        << "refusing.gdb"
        << QStringList{"CREATE EXCEPTION e_busy 'A sor zárolva van'",
                       "CREATE TRIGGER qxiactuser_keep FOR qxiactuser BEFORE DELETE AS BEGIN "
                       "IF (OLD.handle = 13) THEN EXCEPTION e_busy; END"}
        << QStringList{"q 10.0.0.5 0", "q 10.0.0.5 13", "q 10.0.0.5 14"} << "A sor zárolva van";
    // The delete cannot be prepared without the column, so the server's message names IPADDRESS.
    QTest::newRow("no address column") << "noaddress.gdb"
                                       << QStringList{"ALTER TABLE qxiactuser DROP ipaddress"} << QStringList{}
                                       << "IPADDRESS";
}

void TestUserCheck::deleteStaleRowsFailure()
{
    QFETCH(QString, name);
    QFETCH(QStringList, ddl);
    QFETCH(QStringList, rows);
    QFETCH(QString, serverText);

    const QString path = CreateBroken(name, ddl);
    FbTestEnv::Execute(path, InsertRows(rows));
    auto e = MakeEngine(path);
    // No windows exist, so every local row counts as stale. With the trigger, rows 0, 13 and 14
    // all fall under the delete.
    WindowsScope scope(QString(), e->events);
    TestKit::MsgRecorder boxes;
    // A failed delete is reported in a message box rather than thrown: one error box starting with
    // the generic prefix and carrying the server's own text.
    QVERIFY_THROWS_NO_EXCEPTION(e->engine.DeleteStaleRows());
    QCOMPARE(boxes.kinds, QList<TMsgKind>{TMsgKind::Error});
    QVERIFY(boxes.shown.value(0).startsWith(QStringLiteral("Az adatbázisművelet hibát okozott.\r")));
    QVERIFY2(boxes.shown.value(0).contains(serverText), qPrintable(boxes.shown.value(0)));
    QVERIFY(!e->database.DefaultTransaction().InTransaction());
    e.reset();
    // Compared unsorted, row for row as inserted. It is skipped when the table lacks ipaddress,
    // because UserRows selects that column.
    if (!rows.isEmpty())
        QCOMPARE(UserRows(path), rows);
}

void TestUserCheck::selectionErrorPropagates()
{
    const QString path = CreateBroken(QStringLiteral("noaddress2.gdb"), {QStringLiteral("ALTER TABLE actuser DROP ipadress")});
    auto e = MakeEngine(path);
    WindowsScope scope(QString(), e->events);
    TestKit::MsgRecorder boxes;
    // Unlike DeleteStaleRows, a failing selection in CloseLocalClients is thrown as EIBError, and
    // no box is shown.
    QVERIFY_THROWS_EXCEPTION(EIBError, e->engine.CloseLocalClients());
    QVERIFY(boxes.shown.isEmpty());
}

void TestUserCheck::counts()
{
    auto e = MakeEngine(m_path);
    // CountUsers connects to FDatabasePath whatever name the database held, as the check on
    // DatabaseName below shows.
    e->database.DatabaseName = QStringLiteral("elsewhere.gdb");
    TUserCounts counts = e->engine.CountUsers();
    QCOMPARE(counts.invoicing, 0);
    QCOMPARE(counts.tormel, 0);
    QCOMPARE(counts.filing, 0);
    QCOMPARE(counts.Total(), 0);
    QVERIFY(e->database.Connected());
    QCOMPARE(e->database.DatabaseName, m_path);

    // Rows count whatever machine they belong to, stuck or live.
    FbTestEnv::Execute(m_path, InsertRows({"a 10.0.0.5 101", "a 10.0.0.9 0", "q 10.0.0.50 -1"}));
    // Closed so that the second count must reconnect by itself.
    e->database.Close();
    counts = e->engine.CountUsers();
    // Both actuser rows count, including handle 0 from another machine, and the qxiactuser row
    // with handle -1 counts as filing.
    QCOMPARE(counts.invoicing, 2);
    QCOMPARE(counts.tormel, 0);
    QCOMPARE(counts.filing, 1);
    QCOMPARE(counts.Total(), 3);
    QVERIFY(e->database.Connected());
}

void TestUserCheck::countUsersMissingTable()
{
    const QString path = CreateBroken(QStringLiteral("notormel.gdb"), {QStringLiteral("DROP TABLE iactuser")});
    auto e = MakeEngine(path);
    // CountUsers reads iactuser as well, so its absence fails the whole count instead of giving
    // zero.
    QVERIFY_THROWS_EXCEPTION(EIBError, e->engine.CountUsers());
}

void TestUserCheck::countMessages()
{
    TIBDatabase database;
    TQXEngine engine({m_programDir, {}}, database);
    // No connection is needed: the texts only format the path and the counts, and the path appears
    // verbatim.
    engine.FDatabasePath = QStringLiteral("srv:D:\\DATA\\tarlom.gdb");
    TUserCounts counts;
    counts.invoicing = 2;
    counts.tormel = 0;
    counts.filing = 1;

    const QString head = QStringLiteral(
        "A(z) srv:D:\\DATA\\tarlom.gdb adatbázisra\r2 db Tarlom számlázó,\r0 db Tormel Kliens,\r1 db Tarlom iktató\r");
    QCOMPARE(engine.RestoreCountReport(counts),
             head + QStringLiteral("felhasználó van bejelenkezve.\r"
                                   "Az adatbázis visszaállításához mindenkit ki kell léptetnie!"));
    QCOMPARE(engine.MaintenanceCountQuestion(counts),
             head + QStringLiteral("azaz, 3 felhasználó van bejelenkezve (vagy beragadva) összesen.\r\r"
                                   "Az adatbázis karbantartáshoz minden felhasználónak\r"
                                   "ki kell lépnie a rendszerből, mert egyéb esetben\r"
                                   "hibát fog jelezni a karbantartás!\r\r"
                                   "Valóban futtatja a karbantartást?"));
    // The report holds five carriage returns (four in the head, one after the logged-in line) and
    // none at its end, so it splits into six parts.
    QCOMPARE(engine.RestoreCountReport(counts).split(QLatin1Char('\r')).size(), 6);
}

void TestUserCheck::clearUserTables()
{
    FbTestEnv::Execute(m_path, InsertRows({"a 10.0.0.5 101", "a 10.0.0.9 0", "i x 5", "q 10.0.0.50 -1"}));
    auto e = MakeEngine(m_path);
    e->engine.ClearUserTables();
    // ClearUserTables leaves the database disconnected, here after success.
    QVERIFY(!e->database.Connected());
    for (const char* table : {"actuser", "iactuser", "qxiactuser"})
        QCOMPARE(FbTestEnv::QueryInteger(m_path, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))), 0);
}

void TestUserCheck::clearUserTablesMissingTable()
{
    const QString path = CreateBroken(QStringLiteral("nofiling.gdb"), {QStringLiteral("DROP TABLE qxiactuser")});
    FbTestEnv::Execute(path, InsertRows({"a 10.0.0.5 101", "i x 5"}));
    auto e = MakeEngine(path);
    // The failure is thrown, and the connection is closed even then.
    QVERIFY_THROWS_EXCEPTION(EIBError, e->engine.ClearUserTables());
    QVERIFY(!e->database.Connected());
    // The tables emptied before the failure stay empty.
    QCOMPARE(FbTestEnv::QueryInteger(path, QStringLiteral("SELECT count(*) FROM actuser")), 0);
    // No rollback: actuser and iactuser are emptied before qxiactuser is reached.
    QCOMPARE(FbTestEnv::QueryInteger(path, QStringLiteral("SELECT count(*) FROM iactuser")), 0);
}

void TestUserCheck::checkExclusiveAccess_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("holdOpen");
    QTest::addColumn<bool>("engineConnected");
    QTest::addColumn<bool>("free");

    const QString tcp = FbTestEnv::TcpPath(m_file);
    QTest::newRow("nobody holds it") << tcp << false << false << true;
    // A path without a server prefix gives the same answer as the TCP path to the same file.
    QTest::newRow("bare local path") << m_file << false << false << true;
    QTest::newRow("the engine's own connection is closed first") << tcp << false << true << true;
    // Another connection holding the file makes the check return false.
    QTest::newRow("held by the server") << tcp << true << false << false;
    QTest::newRow("missing file") << FbTestEnv::TcpPath(m_dir.filePath(QStringLiteral("none.gdb"))) << false << false
                                  << false;
    QTest::newRow("a folder") << FbTestEnv::TcpPath(m_dir.path()) << false << false << false;
    // Drive-letter paths, with or without a server, name no usable file here, so both give false.
    QTest::newRow("drive-letter path") << "srv:D:\\DATA\\tarlom.gdb" << false << false << false;
    QTest::newRow("drive-letter path, no server") << "D:\\DATA\\tarlom.gdb" << false << false << false;
}

void TestUserCheck::checkExclusiveAccess()
{
    QFETCH(QString, path);
    QFETCH(bool, holdOpen);
    QFETCH(bool, engineConnected);
    QFETCH(bool, free);

    TIBDatabase holder;
    // The holder is opened only for rows that need it; otherwise it stays unconnected.
    if (holdOpen) {
        holder.DatabaseName = path;
        holder.Params = FbTestEnv::AdminParams();
        holder.Open();
    }
    auto e = MakeEngine(path);
    if (engineConnected) {
        // CountUsers is used only to leave the engine connected before the check.
        e->engine.CountUsers();
        QVERIFY(e->database.Connected());
    }
    QCOMPARE(e->engine.CheckExclusiveAccess(), free);
    // Whatever the answer, the engine's own connection is closed afterwards.
    QVERIFY(!e->database.Connected());
    // The file is never renamed, and a free file is free again afterwards.
    QVERIFY(QFileInfo(m_file).isFile());
    QVERIFY(!QFileInfo::exists(m_file + QStringLiteral(".ib")));
    // Once the holder lets go, the same engine finds the file free again.
    if (holdOpen) {
        holder.Close();
        QVERIFY(e->engine.CheckExclusiveAccess());
    }
}

QTEST_GUILESS_MAIN(TestUserCheck)
#include "TestUserCheck.moc"
