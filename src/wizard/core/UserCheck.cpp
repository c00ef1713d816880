// The product's clients and their user tables: whether the main database file is free,
// how many clients are registered, the quit request to the clients of this machine,
// this machine's stale rows of the filing client, and emptying the tables after a
// restore.

#include "wizard/core/QXEngine.h"
#include "platform/firebird/IBDatabase.h"

#include "platform/ClientWindows.h"
#include "platform/Exceptions.h"
#include "support/Msg.h"
#include "support/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <chrono>
#include <sys/file.h>
#include <thread>

namespace {

const QByteArray kQuitRequest = QByteArrayLiteral("EXITNOW");
constexpr int kMaxQuitRequests = 10;
constexpr int kQuitPauseMs = 1000;

const QString kInvoicingRefusal = QStringLiteral(
    "Az adatbázist használó helyi Tarlom számlázó(k) többszöri próbálkozásra sem állt(ak) le.\r"
    "Kérem ez(eke)t manuálisan zárja be!\rAdatbázis visszaállítás megtagadva.");
const QString kFilingRefusal = QStringLiteral(
    "Az adatbázist használó helyi Tarlom iktató(k) többszöri próbálkozásra sem állt(ak) le.\r"
    "Kérem ez(eke)t manuálisan zárja be!\rAdatbázis visszaállítás megtagadva.");

// A user table that holds the window handles of the clients of each machine.
struct TClientTable {
    const char* selectPrefix;  // the selection up to the opening quote of the address
    const QString* refusal;
};

const TClientTable kInvoicingClients = {"SELECT handle\rFROM actuser\rWHERE ipadress = '", &kInvoicingRefusal};
const TClientTable kFilingClients = {"SELECT handle\rFROM qxiactuser\rWHERE ipaddress = '", &kFilingRefusal};

bool IsDottedIPv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// This machine's addresses, one a line. A client registers one address, and a machine
// with two network addresses may have clients under either: the selections and deletes
// run once for each. The address goes into the statement text between quotes, so only
// a dotted IPv4 address is taken.
QStringList LocalAddresses(const QString& lines)
{
    QStringList result;
    for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString address = line.trimmed();
        if (IsDottedIPv4(address) && !result.contains(address))
            result.append(address);
    }
    return result;
}

// The handles of the table's rows for one address, in the order the server returns
// them. They are read whole before anything is sent or deleted, so the walk does not
// depend on how an open cursor sees rows removed meanwhile.
QList<qint64> ClientHandles(TIBDatabase& database, const TClientTable& table, const QString& address)
{
    QList<qint64> handles;
    TIBQuery query(database);
    query.SQL = QString::fromUtf8(table.selectPrefix) + address + QLatin1Char('\'');
    query.Open();
    for (; !query.Eof(); query.Next())
        handles.append(query.FieldAsInteger(QStringLiteral("handle")));
    query.Close();
    return handles;
}

qint32 CountRows(TIBDatabase& database, const QString& sql)
{
    TIBQuery query(database);
    query.SQL = sql;
    query.Open();
    const qint64 count = query.Eof() ? 0 : query.FieldAsInteger(QStringLiteral("cusernum"));
    query.Close();
    return static_cast<qint32>(count);
}

// Connects to the main database, leaving an open connection to it as it is.
void OpenMainDatabase(TIBDatabase& database, const QString& path)
{
    if (database.Connected() && database.DatabaseName != path)
        database.Close();
    database.DatabaseName = path;
    database.Open();
}

// The concatenation both count messages begin with.
QString CountLines(const QString& databaseName, const TUserCounts& counts)
{
    return QStringLiteral("A(z) ") + databaseName + QStringLiteral(" adatbázisra\r") + QString::number(counts.invoicing)
           + QStringLiteral(" db Tarlom számlázó,\r") + QString::number(counts.tormel)
           + QStringLiteral(" db Tormel Kliens,\r") + QString::number(counts.filing)
           + QStringLiteral(" db Tarlom iktató\r");
}

}  // namespace

// The database file is free when no engine holds it open. A Firebird server and the
// embedded engine keep an exclusive flock on every database file they have open, so a
// lock that can be taken (and is given back at once) means nobody uses the file.
bool TQXEngine::CheckExclusiveAccess()
{
    try {
        m_database.Close();
    } catch (const Exception&) {
        // The connection is gone either way.
    }
    const QString path = ExtractLocalPath(FDatabasePath);
    // Only a file of this machine can be tested; a drive-letter path names none.
    if (!path.startsWith(QLatin1Char('/')) || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
        return false;
    ::flock(file.handle(), LOCK_UN);
    return true;
}

TUserCounts TQXEngine::CountUsers()
{
    OpenMainDatabase(m_database, FDatabasePath);
    TUserCounts counts;
    counts.invoicing = CountRows(m_database, QStringLiteral("SELECT count(usernum) as cusernum\rFROM actuser"));
    counts.tormel = CountRows(m_database, QStringLiteral("SELECT count(pkod) as cusernum\rFROM iactuser"));
    counts.filing = CountRows(m_database, QStringLiteral("SELECT count(usernum) as cusernum\rFROM qxiactuser"));
    return counts;
}

void TQXEngine::CloseLocalClients()
{
    OpenMainDatabase(m_database, FDatabasePath);
    const QStringList addresses = LocalAddresses(FLocalAddresses);
    for (const TClientTable* table : {&kInvoicingClients, &kFilingClients}) {
        for (const QString& address : addresses) {
            for (const qint64 handle : ClientHandles(m_database, *table, address)) {
                if (handle <= 0)
                    continue;
                int tries = 0;
                while (tries < kMaxQuitRequests && ClientWindows().WindowExists(handle)) {
                    ++tries;
                    SendTextMessage(handle, kQuitRequest);
                    // Blocks the thread: no window messages are handled meanwhile.
                    if (PauseProvider)
                        PauseProvider(kQuitPauseMs);
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(kQuitPauseMs));
                }
                if (ClientWindows().WindowExists(handle)) {
                    Tell(TMsgKind::Warning, *table->refusal);
                    throw EAbort();
                }
            }
        }
    }
}

void TQXEngine::DeleteStaleRows()
{
    TIBTransaction& transaction = m_database.DefaultTransaction();
    try {
        OpenMainDatabase(m_database, FDatabasePath);
        for (const QString& address : LocalAddresses(FLocalAddresses)) {
            const QList<qint64> handles = ClientHandles(m_database, kFilingClients, address);
            if (!transaction.InTransaction())
                transaction.StartTransaction();
            for (const qint64 handle : handles) {
                // Zero and negative handles name no window either.
                if (handle > 0 && ClientWindows().WindowExists(handle))
                    continue;
                TIBQuery remove(m_database);
                remove.SQL = QStringLiteral("DELETE FROM qxiactuser\rWHERE (ipaddress = '") + address
                             + QStringLiteral("')\rAND (handle = ") + QString::number(handle) + QLatin1Char(')');
                remove.ExecSQL();
            }
        }
        if (transaction.InTransaction())
            transaction.Commit();
    } catch (const Exception& error) {
        if (transaction.InTransaction()) {
            try {
                transaction.Rollback();
            } catch (const Exception&) {
                // A transaction that cannot be rolled back ends with the connection.
            }
        }
        Tell(TMsgKind::Error, QStringLiteral("Az adatbázisművelet hibát okozott.\r") + error.Message());
    }
}

void TQXEngine::ClearUserTables()
{
    OpenMainDatabase(m_database, FDatabasePath);
    try {
        for (const char* table : {"actuser", "iactuser", "qxiactuser"}) {
            TIBQuery remove(m_database);
            remove.SQL = QStringLiteral("DELETE FROM ") + QString::fromLatin1(table);
            remove.ExecSQL();
        }
    } catch (const Exception&) {
        // The connection is left closed in every case; the tables emptied before the
        // failure stay empty, as the closing commit keeps them.
        try {
            m_database.Close();
        } catch (const Exception&) {
        }
        throw;
    }
    m_database.Close();
}

QString TQXEngine::RestoreCountReport(const TUserCounts& counts) const
{
    return CountLines(FDatabasePath, counts) + QStringLiteral("felhasználó van bejelenkezve.\r")
           + QStringLiteral("Az adatbázis visszaállításához mindenkit ki kell léptetnie!");
}

QString TQXEngine::MaintenanceCountQuestion(const TUserCounts& counts) const
{
    return CountLines(FDatabasePath, counts) + QStringLiteral("azaz, ") + QString::number(counts.Total())
           + QStringLiteral(" felhasználó van bejelenkezve (vagy beragadva) összesen.\r\r")
           + QStringLiteral("Az adatbázis karbantartáshoz minden felhasználónak\r")
           + QStringLiteral("ki kell lépnie a rendszerből, mert egyéb esetben\r")
           + QStringLiteral("hibát fog jelezni a karbantartás!\r\r") + QStringLiteral("Valóban futtatja a karbantartást?");
}
