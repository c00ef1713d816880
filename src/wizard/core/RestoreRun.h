#pragma once
// The restore operation (RestoreRun.cpp: its steps; RestoreSafety.cpp: what keeps the
// current data safe), and the restore half of the maintenance. It puts a backup back in
// place of the product's databases: after the confirmation and the check that the
// product's clients have left, it unpacks the chosen archive, shuts the databases down,
// keeps a safety copy of each, has the database server restore every database from its
// backup file, deletes the unpacked files and empties the user tables. Three settings:
// the server machine (an archive or a backup file chosen in the restore browser), a
// client machine (a run of the backup log) and the second half of a maintenance (the
// files it has just made).
//
// No run may cost the current data. Every database is examined before anything is shut
// down; a safety copy is made of each before any of them is replaced (server machine:
// a file copy; client machine: a backup that the server makes, or in a maintenance the
// backup it has just made); a database whose restore fails is put back from its copy;
// every database that the run shut down and did not replace comes back online; and a
// failed run's last message says what became of each database.
//
// The run works on its own engine (a snapshot) on the thread that calls it, and tells
// everything through its view.

#include "support/OperationLog.h"
#include "wizard/core/OperationView.h"
#include "wizard/core/QXEngine.h"
#include "wizard/core/RunEngine.h"
#include "support/RunJournal.h"
#include "wizard/core/ServerDatabases.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TRunJournal;
class TUnpackFolder;

struct TRestoreRequest {
    TRunSettings settings;
    // Server machine: the chosen archive or backup file (folder + "/" + name).
    QString chosenPath;
    // Client machine: the backup files of the chosen run of the backup log.
    QStringList chosenLogFiles;
    // The restore half of a maintenance: the backup files its first half made, and the
    // databases it shut down before them (this run takes charge of them).
    bool maintenance = false;
    QStringList maintenanceFiles;
    QStringList maintenanceShutDown;
    // Ask for the restore's page size as it is, even below the backup's own (tests).
    bool exactPageSize = false;
    // The maintenance's journal, begun before its backup half shut anything down; the
    // restore half writes its steps into it. A restore keeps a journal of its own.
    TRunJournal* journal = nullptr;
};

struct TRestoreOutcome {
    TOperationRecord record;       // the operation log's line (kind, databases, result)
    QStringList databases;         // the product's databases as they open after the run
    QStringList stillShutDown;     // maintenance: what it shut down and did not take charge of
    bool touched = false;          // the run got as far as shutting databases down
    bool consistent = true;        // every database online with a whole set's data: nothing left to finish
};

// The page size a restore asks the server for (the backup's own when that is larger).
inline constexpr int kRestorePageSize = 8192;

// The report of one backup file whose restore failed, with its likely causes.
QString RestoreFailureReport(const QString& backupFile, const QString& error);

// An archive is told by the chosen file's extension, as the restore summary tells it: a
// backup file in a folder whose name merely contains "zip" is no archive.
bool IsArchiveName(const QString& name);

// Whether a backup's name is of the installed product version (or no version is known).
bool IsRestoreCompatible(const QString& sample, const QString& productVersion);

TRestoreOutcome RunRestore(const TRestoreRequest& request, TOperationView& view);

// Login, protocol and server of a database service as the restore and the maintenance
// use them: the login the connection chose at start; the local protocol on the server
// machine, TCP to the main database's server otherwise.
void PrepareDatabaseService(const TQXEngine& engine, TIBCustomService& service);

// What became of a database in a run.
enum class TRestoreState {
    Untouched,      // not replaced (its restore never began)
    Restored,       // holds the backup's data
    PutBack,        // its restore failed; its safety copy is back in its place
    NotPutBack,     // its restore failed and its safety copy could not be put back
    NotCreated,     // it did not exist, and its restore failed
};

// One backup file of the restore set and the database it goes into.
struct TRestoreItem {
    QString backupFile;      // as the database server sees it
    QString database;        // database file name in FDatabaseDir
    QString connectionPath;  // FDatabaseDir + database
    QString serverPath;      // the database on the server's disk
    TDatabaseFacts facts;    // as found before the run shut anything down
    bool fileExisted = false;  // server machine: a file was there, whether it opened or not
    bool shutDown = false;     // shut down by this run (or the maintenance) and not back online
    bool shadowsDropped = false;  // client machine: its shadows were dropped for its restore
    QString safety;            // the safety copy (server machine) or the backup to go back to, on the server's disk
    QList<QPair<QString, QString>> shadowsPlanned;  // server machine: shadow file, the name it takes aside
    QList<QPair<QString, QString>> shadowsAside;  // server machine: shadow file, its name aside
    QString restoreTarget;     // server machine: the temporary file beside the database its restore writes
    bool restoredAside = false;  // server machine: the temporary file holds the backup's database, shut down
    bool swapped = false;        // server machine: the new file took the database's name
    TRestoreState outcome = TRestoreState::Untouched;
    QString note;              // added to its line in the last message
};

class TRestoreRun {
public:
    TRestoreRun(const TRestoreRequest& request, TOperationView& view);
    ~TRestoreRun();
    TRestoreRun(const TRestoreRun&) = delete;
    TRestoreRun& operator=(const TRestoreRun&) = delete;

    TRestoreOutcome Run();

private:
    // Keeps the first failure of the run for the log; returns the text for its box.
    const QString& NoteFailure(const QString& text)
    {
        if (m_failure.isEmpty())
            m_failure = text;
        return text;
    }
    void Report(TOperationRecord& record) const;

    // RestoreRun.cpp
    void Steps();
    void BeginJournal();
    void JournalDatabases();
    void Step(const TRestoreItem& item, TJournalStep step);
    void FinishJournal();
    void CheckRoom();
    void CheckUsers();
    bool CheckVersion();
    void Unpack();
    void MakeRestoreSet();
    void AddItem(const QString& backupFile);
    void Restore(TRestoreItem& item);
    void DeleteTemporaryFiles();
    void ClearUserTables();
    void Finish();

    // RestoreSafety.cpp
    void Examine();
    void ShutDown();
    void ChooseSafetyNames();
    void MakeSafetyCopies();
    void MakeSafetyBackups();
    void ClearForRestore(TRestoreItem& item, const QString& caption);
    void PutBackSet(TRestoreItem& failed);
    void RestoreSafetyBackup(TRestoreItem& item);
    void KeepShutDown(TRestoreItem& item);

    // RestoreSwap.cpp: the server machine's all or nothing.
    void RestoreAside(TRestoreItem& item);
    void Swap();
    void BringSetOnline();
    void DiscardRestoredAside();
    void PutShadowsBack();
    void DeleteShadowsAside(TRestoreItem& item);
    void BringBackOnline();
    void ForgetCopiesOfUntouchedRun();
    QString StateList() const;
    QStringList DatabaseParams() const;
    bool FirstOfItsDatabase(const TRestoreItem& item) const;
    void ShareSafety();
    // A configuration service of the run, set from its values.
    void Prepare(TIBCustomService& service) const { PrepareDatabaseService(*m_engine, service); }
    // A restore service of the run: replaces or creates the target, with its output.
    void PrepareRestore(TIBRestoreService& service) const;
    // Restores the item's backup file into target (the database itself, or the server
    // machine's temporary file beside it), the server's lines shown as it works.
    void RestoreInto(const TRestoreItem& item, const QString& target);

    const TRestoreRequest& m_request;
    TOperationView& m_view;
    TRunEngine m_engine;
    bool m_maintenance;
    QStringList m_maintenanceShutDown;
    QString m_archivePath;          // server machine outside maintenance: the chosen file
    QString m_archiveName;
    bool m_isArchive = false;
    bool m_declined = false;
    bool m_shutDownBegun = false;   // the run got as far as shutting databases down
    QString m_serverIni;            // the product's server settings file, when it exists
    bool m_flagSet = false;         // this run set its restore flag
    std::unique_ptr<TRunJournal> m_ownJournal;
    TRunJournal* m_journal = nullptr;
    std::unique_ptr<TUnpackFolder> m_unpackFolder;
    bool m_setPutBack = false;      // client machine: restored databases went back with a failed one
    QStringList m_unpacked;         // file names written by the unpacking
    std::vector<TRestoreItem> m_items;
    QStringList m_found;            // the databases as they open after the run
    QString m_failure;              // why the restore failed; empty when it did not
    bool m_cancelled = false;       // stopped by the operator or the user check
};
