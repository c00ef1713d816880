#pragma once
// The window-free half of the wizard: the environment it discovers (paths, login,
// databases, backup log, automatic backup times, mode flags) and the operations that
// need no window. TQXWizard adds the pages and the operations that drive the window.

#include "platform/firebird/IBDatabase.h"
#include "support/DateTime.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

enum TWizardStep : std::uint8_t {
    wsStart = 0,
    wsBackupTarget,
    wsBackupConfirm,
    wsBackupRunning,
    wsBackupDone,
    wsRestoreSource,
    wsRestoreConfirm,
    wsRestoreRunning,
    wsRestoreDone,
    wsAutoSaveSettings,
    wsAutoSaveRunning,
    wsAutoSaveDone,
};

// The fixed list of product databases, in the order every list of them follows.
const QStringList& ProductDatabaseNames();

// The two logins of the database connection.
inline constexpr const char* kAdminUser = "sysdba";
inline constexpr const char* kAdminPassword = "plinthora";
inline constexpr const char* kAppUser = "qxuser";
inline constexpr const char* kAppPassword = "quorbanti";

// Sets "user_name" and "password" in the connection's parameter lines, adding them
// when absent and leaving every other line as it is.
void SetLoginParams(TIBDatabase& database, const QString& userName, const QString& password);

// The product's clients registered in the user tables of the main database.
struct TUserCounts {
    qint32 invoicing = 0;  // actuser: "Tarlom számlázó"
    qint32 tormel = 0;     // iactuser: "Tormel Kliens"
    qint32 filing = 0;     // qxiactuser: "Tarlom iktató"
    qint64 Total() const { return qint64{invoicing} + tormel + filing; }
};

// What the engine needs to know about the running program.
struct TProgramEnvironment {
    QString programDir;        // folder of the program file, with a trailing "/"
    QStringList arguments;     // command-line arguments after the program path
};

class TQXEngine {
public:
    TQXEngine(TProgramEnvironment environment, TIBDatabase& database);
    virtual ~TQXEngine();
    TQXEngine(const TQXEngine&) = delete;
    TQXEngine& operator=(const TQXEngine&) = delete;

    // Fields, in the order of the wizard's data model.
    TWizardStep FStep = wsStart;
    bool FAutoSave = false;
    QStringList FDatabases;
    bool FServerMachine = false;
    QString FLocalAddresses;
    QString FNetDir;
    QString FDatabasePath;
    QString FDatabaseDir;
    bool FAdminLogin = false;
    QString FBackupName;
    TDateTime FNextAutoSave = 0;
    TDateTime FLastAutoSave = 0;
    bool FMaintenance = false;
    QStringList FMaintenanceFiles;
    bool FCommandLineBackup = false;
    QStringList FBackupLog;

    // The login of the database services: the one the connection chose at start.
    QStringList ServiceLoginParams() const;

    // Configuration and database locations.
    QString GetDatabasePath();
    void DetectServerMachine();
    bool TestConnection(const QString& path);
    void ChooseLogin();
    void FindDatabases();

    // The discovery the wizard's constructor runs, in its order (last automatic backup,
    // paths, login, databases, addresses, server-or-client, backup log).
    void DiscoverEnvironment();

    // Backup names.
    QString GetProductVersion() const;
    QString VersionTag(const QString& version) const;
    QString MakeBackupName();

    // Backup log and last automatic backup.
    QString BackupLogPath() const;
    void LoadBackupLog();
    void SaveBackupLog();                 // merges what other machines added meanwhile
    void BackupLogLines(const QStringList& log, QStringList& result) const;
    void BackupLogFiles(const QString& line, const QStringList& log, QStringList& result) const;
    TDateTime GetLastAutoSave();
    void SetLastAutoSave(TDateTime value);

    // The product's clients and their user tables in the main database (FDatabasePath),
    // before a restore or a maintenance and after a restore.
    bool CheckExclusiveAccess();          // closes the connection first; raises nothing
    TUserCounts CountUsers();             // leaves the connection open; database errors propagate
    void CloseLocalClients();             // the refusal warning, then EAbort, when a client stays
    void DeleteStaleRows();               // reports its own errors
    void ClearUserTables();               // database errors propagate
    QString RestoreCountReport(const TUserCounts& counts) const;
    QString MaintenanceCountQuestion(const TUserCounts& counts) const;
    // The pause after each quit request (1000 ms, blocking); tests replace it.
    std::function<void(int milliseconds)> PauseProvider;

    const TProgramEnvironment& Environment() const { return m_environment; }
    const QString& ProgramDir() const { return m_environment.programDir; }
    TIBDatabase& IBDatabase() { return m_database; }

    // The machine's host name; replaceable so that the server-or-client rule can be
    // tried with other machine names.
    std::function<QString()> HostNameProvider;

private:
    TProgramEnvironment m_environment;
    TIBDatabase& m_database;
    QStringList m_backupLogAsLoaded;      // the file's lines when last read or written
    ISC_STATUS m_lastConnectError = 0;
    bool m_unreachableAtLogin = false;
};

// The server name of the database services. On the server machine the local protocol is
// used; a port in the path's server part ("localhost/3055") must reach the service too.
QString ServiceServerName(bool serverMachine, const QString& connectionPath);

// The server reported no error, yet the file must be there, written by this run and not
// empty: an old file of the same name, or nothing at all, is no backup. Throws EInOutError.
void CheckBackupFileWritten(const QString& file, const QDateTime& startedUtc);

// The database backup file of the current backup name (FBackupName of the running
// engine) for a database file name and that database's connection path.
QString DatabaseBackupFileName(const TQXEngine& engine, const QString& databaseFileName, const QString& connectionPath);
