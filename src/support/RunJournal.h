#pragma once
// The journal of a run that shuts down or replaces databases (a restore, a maintenance):
// "QXMentes.journal" in the program folder of the machine that runs it.
//
// Before the run shuts anything down it writes what it is about to do: which databases,
// where each one's safety copy or safety backup goes, where its restore writes, which
// temporary files and folders it makes. Then it writes every step as it happens, and at
// its end it removes the file. Each write replaces the whole file durably (temporary
// name, fsync, rename, folder fsync), so the file always holds the last step written
// and never half of one. A journal that is still there at a start belongs to a run that
// was cut off (the process was killed, the machine lost power), and it holds all that
// is needed to finish that run: PlanRecovery decides what to do, without touching
// anything, and RunRecovery (wizard/core) does it.
//
// The steps of one database and what they promise:
//   ShutDown     shut down by the run (its data unchanged)
//   SafetyMade   client machine: the safety backup is whole on the server's disk
//   Restoring    its restore has begun: the file the restore writes is incomplete
//                (server machine: the temporary file beside it; client machine: the
//                database itself)
//   Restored     the restore ended and the new database came online
//   Swapping     server machine: the current file is about to become the safety copy
//                and the temporary file the database; after a cut here either, both
//                or none of the two renames happened
//   Swapped      server machine: the new file is the database, the old one the safety
//                copy
//   PuttingBack  the way back has begun: the safety copy is renamed back (server) or
//                restored from the safety backup (client)
//   PutBack      the database holds its old data again
//   Online       brought back online
// A run brings databases online after the swap only once every database of the set is
// swapped (or put back): nothing of a half-swapped set is ever online.

#include "platform/Process.h"
#include "support/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

enum class TRunKind { Restore, Maintenance };

enum class TJournalStep { ShutDown, SafetyMade, Restoring, Restored, Swapping, Swapped, PuttingBack, PutBack, Online };

struct TJournalEntry {
    TJournalStep step = TJournalStep::ShutDown;
    TDateTime time = 0;
};

struct TJournalDatabase {
    QString name;            // "tarlom.gdb"
    QString connectionPath;  // as the engine opens it ("srv:/var/db/tarlom.gdb")
    QString serverPath;      // the file on the server's disk
    bool existed = true;     // there was a database before the run
    // Server machine: the name the current file takes at the swap (its safety copy);
    // client machine: the safety backup on the server's disk (in a maintenance, the
    // backup it has just made). Empty when there is none.
    QString safety;
    // Server machine: the temporary file beside the database that its restore writes;
    // empty on a client machine, whose restore writes the database itself.
    QString restoreTarget;
    QList<TJournalEntry> steps;  // as they happened

    bool Has(TJournalStep step) const;
};

struct TJournal {
    TRunKind kind = TRunKind::Restore;
    QString machine;             // GetLocalHostName
    TProcessIdentity process;
    TDateTime started = 0;
    bool serverMachine = false;  // the databases are files of this machine
    // The server settings file whose restore flag the run set; empty when it set none.
    QString flagFile;
    std::vector<TJournalDatabase> databases;  // in the order of the run
    // Files and folders of this machine that the run made and that go when it ends:
    // unpacked backup files, the private unpacking folder, a maintenance's backup files.
    QStringList leftoverFiles;
    QStringList leftoverFolders;
    bool finished = false;
    // The file it was read from; and, for a file that could not be read, why not (then
    // nothing else above is known).
    QString path;
    QString damaged;

    TJournalDatabase* Find(const QString& database);
    const TJournalDatabase* Find(const QString& database) const;
};

// The name of a private unpacking folder begins with this (RestoreChecks.h makes one).
inline const QString kUnpackFolderPrefix = QStringLiteral(".qxkicsomagolas-");
// A journal that cannot be read is renamed aside with this added to its name.
inline const QString kDamagedJournalSuffix = QStringLiteral(".serult");

// "visszaállítás" / "karbantartás".
QString RunKindName(TRunKind kind);
// "2024.05.17 14:30:05-kor" (when a run began), "ismeretlen időpontban" for none.
QString StartedAtText(TDateTime time);

// "QXMentes.journal" in the program folder (given with or without its trailing separator).
QString JournalPath(const QString& programDir);

// The temporary file a database's restore writes beside it on the server machine:
// serverPath + ".qxrestore". Whatever a cut-off run left there is its own.
QString TemporaryRestorePath(const QString& serverPath);

// The leftovers recovery may remove: the program's own temporary files and folders, by
// their names (a temporary restore file, a private unpacking folder and what is in it,
// a backup file "QX….gbk"). Whatever else a journal names stays where it is: the file
// is only text, and nothing but the program's own files is ever deleted on its word.
bool IsRemovableLeftoverFile(const QString& path);
bool IsRemovableLeftoverFolder(const QString& path);

// The journal as text and back (JSON, UTF-8); Parse throws EInOutError on text that is
// not a journal.
QByteArray JournalText(const TJournal& journal);
TJournal ParseJournal(const QByteArray& text);

// The journal of a run, written as the run goes. Every call writes the file durably
// and throws EInOutError when it cannot: a run that cannot keep its journal must not
// go on to shut anything down.
class TRunJournal {
public:
    explicit TRunJournal(QString programDir);

    // Writes what the run is about to do (machine, process and start are filled in
    // when empty). Refuses, with EInOutError, when an unfinished journal is there: that
    // one is finished first (RunRecovery), never written over.
    void Begin(TJournal journal);
    // A step of one database, by file name, as it happens.
    void Step(const QString& database, TJournalStep step);
    // A database learnt after Begin (the journal may begin before the unpacking, with
    // the flag and the unpacking folder, and get its databases once the restore set is
    // known); always before its first step. A database of the same name is replaced.
    void AddDatabase(const TJournalDatabase& database);
    // Temporary things made after Begin (the unpacked files, for example).
    void AddLeftoverFile(const QString& path);
    void AddLeftoverFolder(const QString& path);
    // The run has ended and left nothing to finish: writes "finished", then removes the
    // file. A file that cannot be removed stays marked finished, which reads as none.
    void Finish();

    bool Begun() const { return m_begun; }
    const TJournal& Journal() const { return m_journal; }

private:
    void Write();

    QString m_path;
    TJournal m_journal;
    bool m_begun = false;
};

// The journal of a run that did not finish; std::nullopt when there is none (no file,
// or one marked finished). A file that cannot be read comes back with damaged set.
std::optional<TJournal> ReadUnfinishedJournal(const QString& programDir);

// Whether the journal's process still runs on this machine: its run is not cut off but
// going on, and nothing of it may be touched.
bool JournalOwnerRunning(const TJournal& journal);

// ---- What recovery does ------------------------------------------------------------

enum class TRecoveryKind {
    BringOnline,        // path: the database on the server's disk
    ShutDown,           // path: a database that must not be online (full shutdown)
    PutBackByRename,    // server machine: from (safety copy) renamed over path
    RestoreFromSafety,  // client machine: the server restores from (safety backup) into path
    RemoveNewDatabase,  // server machine: a database the run created where none was
    RemoveFile,         // a leftover or temporary file of this machine
    RemoveFolder,       // a leftover folder of this machine, with what is in it
    ClearRestoreFlag,   // path: the server settings file; only when the flag is the run's
    SetJournalAside,    // path: a journal that cannot be read; renamed aside
};

struct TRecoveryAction {
    TRecoveryKind kind = TRecoveryKind::BringOnline;
    QString database;     // the database's file name; empty for the rest
    QString path;
    QString from;
    QString description;  // Hungarian: what it does
};

struct TRecoveryPlan {
    QString found;        // Hungarian: what was found and what becomes of the set
    // The run got far enough that its new databases all were in place: recovery
    // completes it instead of undoing it.
    bool completesRun = false;
    std::vector<TRecoveryAction> actions;
    // Kept for the report: what the journal names that recovery leaves alone.
    QStringList notes;
};

// Decides what finishing the journal's run takes; touches nothing.
//  - Every database of the set has its new data in place (server machine: swapped;
//    client machine: restored) and no way back began: the run is completed; each
//    database is brought online.
//  - Otherwise the set goes back to what it was: a database whose restore never began
//    is brought online; one whose data were being replaced gets its safety copy back
//    (server machine: renamed over it; client machine: restored from the safety
//    backup) and is brought online; a database that did not exist before the run is
//    removed again (server machine), or kept shut down (client machine, which cannot
//    remove a file of the server).
//  - Temporary restore files and the leftovers are removed, and the restore flag, when
//    the run set it, is cleared.
TRecoveryPlan PlanRecovery(const TJournal& journal);

// The report for the operator (one box in the window, standard error on the command
// line): what was found, then each action with its outcome. errors holds, for each
// action of the plan, its error text, empty when it was done.
QString RecoveryReport(const TRecoveryPlan& plan, const QStringList& errors);
