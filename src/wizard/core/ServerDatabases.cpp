/*
 * Talks to the database server about one database. It opens the database over an SQL connection to
 * read its facts, drop its shadows or test whether a file exists, and it drives a configuration
 * service to shut the database down or bring it back online. The service calls count "already in
 * that mode" as success, so a step can be repeated, and TDetach detaches the service on every
 * exit. Opening failures are sorted by status code into a missing file, an unreachable server, a
 * refused login, or something else that is present.
 */
#include "wizard/core/ServerDatabases.h"

#include "platform/firebird/IBDatabase.h"

#include <algorithm>

namespace {

// The page size a restore uses; PageSizeToKeep never returns less than this.
constexpr int kRestorePageSize = 8192;

bool IsUnreachable(const EIBError& error)
{
    return error.HasCode(isc_network_error) || error.HasCode(isc_net_connect_err) || error.HasCode(isc_net_read_err) ||
           error.HasCode(isc_connect_reject);
}

// "Target shutdown mode is invalid": the database is in that mode already (or in a
// stricter one, or online when asked to come online).
bool IsModeAlreadySet(const EIBError& error)
{
    return error.HasCode(isc_bad_shutdown_mode);
}

// Detached however the request ends, so that the next one attaches afresh.
struct TDetach {
    TIBCustomService& service;
    ~TDetach() { service.Detach(); }
};

}  // namespace

TDatabaseFacts ExamineDatabase(const QString& connectionPath, const QStringList& params)
{
    TDatabaseFacts facts;
    TIBDatabase database;
    database.DatabaseName = connectionPath;
    database.Params = params;
    try {
        database.Open();
    } catch (const EIBError& error) {
        // Counts as missing only when both the I/O error code and the open error code are present.
        // Any other failure leaves missing false and puts the message in error.
        facts.missing = error.HasCode(isc_io_error) && error.HasCode(isc_io_open_err);
        facts.error = error.Message();
        return facts;
    }
    facts.opened = true;
    // This is a separate try block: once the database has opened, a failure here leaves opened
    // true, with zeros and whatever shadows were read so far.
    try {
        TIBQuery query(database);
        query.SQL = QStringLiteral("SELECT MON$PAGE_SIZE, MON$SHUTDOWN_MODE FROM MON$DATABASE");
        query.Open();
        facts.pageSize = static_cast<int>(query.FieldAsInteger(QStringLiteral("MON$PAGE_SIZE")));
        facts.shutdownMode = static_cast<int>(query.FieldAsInteger(QStringLiteral("MON$SHUTDOWN_MODE")));
        query.Close();
        query.SQL = QStringLiteral("SELECT RDB$SHADOW_NUMBER, RDB$FILE_NAME FROM RDB$FILES WHERE RDB$SHADOW_NUMBER > 0 "
                                   "ORDER BY RDB$SHADOW_NUMBER, RDB$FILE_SEQUENCE");
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const int number = static_cast<int>(query.FieldAsInteger(QStringLiteral("RDB$SHADOW_NUMBER")));
            const QString file = query.FieldAsString(QStringLiteral("RDB$FILE_NAME")).trimmed();
            // Rows come ordered by shadow number, so a new entry starts whenever the number
            // changes: numbers 1, 1, 2 give two shadows, holding two files and one.
            if (facts.shadows.isEmpty() || facts.shadows.last().number != number)
                facts.shadows.append(TShadowFiles{number, {}});
            facts.shadows.last().files.append(file);
        }
        query.Close();
        database.Close();
    } catch (const Exception&) {
        // It opened: that is what counts. What could not be read is not known.
    }
    return facts;
}

void ShutDownDatabase(TIBConfigService& config, const QString& serverPath, bool singleUser)
{
    // Declared before the request, so its destructor detaches the service even when the rethrow
    // below leaves the function.
    TDetach detach{config};
    config.DatabaseName = serverPath;
    try {
        config.SetActive(true);
        if (singleUser)
            config.ShutdownSingleUser(0);
        else
            config.ShutdownDatabase(0);
    } catch (const EIBError& error) {
        // Only "mode already set" is swallowed; every other error propagates.
        if (!IsModeAlreadySet(error))
            throw;
    }
}

void BringDatabaseOnline(TIBConfigService& config, const QString& serverPath)
{
    TDetach detach{config};
    config.DatabaseName = serverPath;
    try {
        config.SetActive(true);
        config.BringDatabaseOnline();
    } catch (const EIBError& error) {
        if (!IsModeAlreadySet(error))
            throw;
    }
}

void DropShadows(const QString& connectionPath, const QStringList& params, const QList<TShadowFiles>& shadows)
{
    if (shadows.isEmpty())
        return;
    TIBDatabase database;
    database.DatabaseName = connectionPath;
    database.Params = params;
    database.Open();
    for (const TShadowFiles& shadow : shadows) {
        TIBQuery drop(database);
        drop.SQL = QStringLiteral("DROP SHADOW %1").arg(shadow.number);
        drop.ExecSQL();
        // Each drop on its own: the server deletes the files when it commits.
        database.DefaultTransaction().Commit();
    }
    database.Close();
}

bool ServerFileExists(const QString& connectionPath, const QStringList& params)
{
    TIBDatabase probe;
    probe.DatabaseName = connectionPath;
    probe.Params = params;
    try {
        probe.Open();
    } catch (const EIBError& error) {
        if (error.HasCode(isc_io_error) && error.HasCode(isc_io_open_err))
            return false;
        // An unreachable server or a refused login says nothing about the file, so the error goes
        // to the caller instead of being read as an answer.
        if (IsUnreachable(error) || error.HasCode(isc_login))
            throw;
        // Something is there: a backup file, a folder, a file the server cannot read.
        return true;
    }
    probe.Close();
    return true;
}

int PageSizeToKeep(int databasePageSize)
{
    // For example, 4096 gives 8192, and 16384 stays 16384.
    return std::max(kRestorePageSize, databasePageSize);
}
