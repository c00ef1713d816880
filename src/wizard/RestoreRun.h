#pragma once
// One run of the restore operation (WizardRestore.cpp: its steps; RestoreSafety.cpp:
// what keeps the current data safe), and what the maintenance shares with it.
//
// No run may cost the current data. Every database is examined before anything is shut
// down; a safety copy is made of each before any of them is replaced (server machine:
// a file copy; client machine: a backup that the server makes, or in a maintenance the
// backup it has just made); a database whose restore fails is put back from its copy;
// every database that the run shut down and did not replace comes back online; and a
// failed run's last message says what became of each database.

#include "wizard/QXWizard.h"
#include "wizard/core/AsideBoxes.h"
#include "wizard/core/ServerDatabases.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QTreeWidget;
class TIniFile;
class TIBCustomService;
namespace Ui {
class TfrmMain;
}

// Login, protocol and server of a database service as the restore and the maintenance
// use them: the login the connection chose at start; the local protocol on the server
// machine, TCP to the main database's server otherwise.
void PrepareDatabaseService(const TQXWizard& wizard, TIBCustomService& service);

// What became of a database in a run.
enum class TRestoreOutcome {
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
    QList<QPair<QString, QString>> shadowsAside;  // server machine: shadow file, its name aside
    TRestoreOutcome outcome = TRestoreOutcome::Untouched;
    QString note;              // added to its line in the last message
};

class TRestoreRun {
public:
    explicit TRestoreRun(TQXWizard& wizard);
    ~TRestoreRun();

    void Run();
    // What the run did, for the operation log.
    void Report(TOperationRecord& record) const;

private:
    // Keeps the first failure of the run for the log; returns the text for its box.
    const QString& NoteFailure(const QString& text)
    {
        if (m_failure.isEmpty())
            m_failure = text;
        return text;
    }

    // WizardRestore.cpp
    void Steps();
    void CheckUsers();
    bool CheckVersion();
    void SetServices();
    void Unpack();
    void MakeRestoreSet();
    void AddItem(const QString& backupFile);
    void Restore(TRestoreItem& item);
    void DeleteTemporaryFiles();
    void ClearUserTables();
    void WriteRestoreFlag(const QString& value);
    void Finish();
    void ShowProgressLine();

    // RestoreSafety.cpp
    void Examine();
    void ShutDown();
    void MakeSafetyCopies();
    void MakeSafetyBackups();
    void ClearForRestore(TRestoreItem& item, const QString& caption);
    void WayBack(TRestoreItem& item);
    void PutBackFileCopy(TRestoreItem& item);
    void RestoreSafetyBackup(TRestoreItem& item);
    void DeleteShadowsAside(TRestoreItem& item);
    void BringBackOnline();
    void ForgetCopiesOfUntouchedRun();
    QString StateList() const;
    bool Touched() const;
    QStringList DatabaseParams() const;
    bool FirstOfItsDatabase(const TRestoreItem& item) const;
    void ShareSafety();

    TQXWizard& m_wizard;
    Ui::TfrmMain& m_ui;
    QTreeWidget* m_list;
    QString m_archivePath;          // server machine outside maintenance: the chosen file
    QString m_archiveName;
    bool m_isArchive = false;
    bool m_declined = false;
    bool m_shutDownBegun = false;   // the run got as far as shutting databases down
    std::unique_ptr<TIniFile> m_serverIni;
    QStringList m_unpacked;         // file names written by the unpacking
    std::vector<TRestoreItem> m_items;
    TSharedLine m_line;             // the server's latest output line, for labProgress
    QString m_failure;              // why the restore failed; empty when it did not
    bool m_cancelled = false;       // stopped by the operator or the user check
};
