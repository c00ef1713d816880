#pragma once
// The window-free half of the wizard: the environment it discovers (paths, login,
// databases, backup log, automatic backup times, mode flags) and the operations that
// need no window. TQXWizard adds the pages and the operations that drive the window.

#include "support/DateTime.h"
#include "support/Msg.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TIBDatabase;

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

// A value copy of what an operation needs of the engine, taken when it starts: the run
// works on its own engine made of it (TRunEngine) and never reads or writes the fields
// of the engine it came from, which the window thread keeps using meanwhile.
struct TRunSettings {
    TProgramEnvironment environment;
    QStringList databases;
    bool serverMachine = false;
    QString localAddresses;
    QString netDir;
    QString databasePath;
    QString databaseDir;
    bool adminLogin = false;
    QString backupName;
    QStringList backupLog;
    QStringList backupLogAsLoaded;
    bool commandLineBackup = false;
    TDateTime lastAutoSave = 0;
    QStringList connectionParams;   // login and character set of the SQL connections
    std::function<void(int milliseconds)> pause;
    std::function<QString()> hostName;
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

    // The value copy an operation starts from, and taking one over (a run's own engine).
    TRunSettings Snapshot() const;
    void Adopt(const TRunSettings& settings);
    // Adopts what a finished run found out: the backup log it wrote.
    void AdoptBackupLog(const QStringList& log, const QStringList& asLoaded);
    const QStringList& BackupLogAsLoaded() const { return m_backupLogAsLoaded; }

    // Where the engine's own messages go (an unreadable log, a client that stays, a
    // failed statement); a run sends them to its view. Unset: the message boxes.
    std::function<void(TMsgKind kind, const QString& text)> Report;
    void Tell(TMsgKind kind, const QString& text) const;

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
    const TIBDatabase& IBDatabase() const { return m_database; }

    // The machine's host name; replaceable so that the server-or-client rule can be
    // tried with other machine names.
    std::function<QString()> HostNameProvider;

private:
    TProgramEnvironment m_environment;
    TIBDatabase& m_database;
    QStringList m_backupLogAsLoaded;      // the file's lines when last read or written
    std::intptr_t m_lastConnectError = 0;   // the client library's status code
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
