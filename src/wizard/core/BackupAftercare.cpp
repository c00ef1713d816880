/*
 * FinishBackup builds a one-shot TAftercare over the run's facts, the view and the backup-safety
 * settings read from QXMentes.ini in the program folder, and Run takes its steps in a fixed order:
 * trial restore, renaming a failed archive, the backup's own log line, retention, then the second
 * copy. Each step catches its own errors into the shared TAftercareResult, where later steps read
 * what earlier ones left, above all checkFailure and the possibly renamed archivePath. Progress
 * rows and blocking work go through the optional view callbacks. Every log line goes through
 * LogOperation, whose failure is kept in logFailure, not thrown.
 */
#include "wizard/core/BackupAftercare.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "platform/Zip.h"
#include "support/Paths.h"
#include "platform/Host.h"
#include "support/BackupNames.h"
#include "support/BackupSafety.h"
#include "support/Retention.h"
#include "support/SecondCopy.h"
#include "wizard/core/QXEngine.h"
#include "wizard/core/TrialRestore.h"

#include <QFileInfo>

namespace {

// Holds references to the engine, the facts and the view, so it must not outlive the FinishBackup
// call that creates it.
class TAftercare {
public:
    TAftercare(TQXEngine& engine, const TBackupFacts& facts, const TAftercareView& view)
        : m_engine(engine), m_facts(facts), m_view(view),
          m_safety(ReadBackupSafety(engine.ProgramDir() + QStringLiteral("QXMentes.ini")))
    {
    }

    TAftercareResult Run();

private:
    void TrialRestore();
    void MarkFailed();
    void Retention(bool prune);
    void SecondCopy(bool prune);
    void LogPruned(const TPruneResult& pruned);
    // A retention step that failed: into the log and the result.
    void Retained(const QString& path, const QString& failure);
    void LogBackup();
    void Log(const QString& kind, const QString& archive, TOperationResult result, const QString& error, qint64 durationMs,
             TDateTime time = 0);
    void Progress(const QString& caption, TStepState state)
    {
        if (m_view.progress)
            m_view.progress(caption, state);
    }
    void Blocking(const std::function<void()>& work)
    {
        if (m_view.runBlocking)
            m_view.runBlocking(work);
        else
            work();
    }

    TQXEngine& m_engine;
    const TBackupFacts& m_facts;
    const TAftercareView& m_view;
    TBackupSafety m_safety;
    TAftercareResult m_result;
};

TAftercareResult TAftercare::Run()
{
    m_result.archivePath = m_facts.archivePath;
    const bool made = m_facts.completed && m_facts.archived;
    // Without the trial restore, an archive that was made counts as checked.
    bool checked = made;
    if (made && m_safety.trialRestore) {
        TrialRestore();
        // An archive whose check could not run is not checked either: Retention then records it
        // but prunes nothing. SecondCopy still copies it, because only checkFailure bars the copy.
        checked = m_result.checkFailure.isEmpty() && m_result.checkNotRun.isEmpty();
        if (!m_result.checkFailure.isEmpty())
            MarkFailed();
    }
    m_result.checked = checked;
    // Logged after the trial restore and the rename, so the line carries the check's verdict and
    // the archive's current name.
    LogBackup();
    // Called even after a failed check: Retention itself decides whether the renamed archive joins
    // the list.
    if (made && !m_facts.automaticFolder.isEmpty())
        Retention(checked);
    // An archive whose check could not run is as good as one made without the check.
    if (made && m_result.checkFailure.isEmpty() && !m_safety.secondCopyFolder.isEmpty())
        SecondCopy(checked);
    return m_result;
}

// The row is shown as running before the target is resolved, and it closes as Done or Failed once
// the blocking work has returned or thrown.
void TAftercare::TrialRestore()
{
    Progress(kTrialRestoreRow, TStepState::Running);
    QElapsedTimer clock;
    clock.start();
    const TTrialRestoreTarget target = TrialRestoreTargetOf(m_engine);
    TTrialRestoreOptions options;
    options.counts = m_facts.recordCounts;
    options.onLine = m_view.serverLine;
    const TDateTime started = Now();
    try {
        // Caught first, so a check that could not run lands in checkNotRun and is kept apart from
        // a fault the check found.
        Blocking([&] { TrialRestoreArchive(m_facts.archivePath, target, options); });
    } catch (const ETrialNotRun& error) {
        m_result.checkNotRun = error.Message();
    } catch (const std::exception& error) {
        m_result.checkFailure = ErrorMessageOf(error);
    }
    const bool passed = m_result.checkFailure.isEmpty() && m_result.checkNotRun.isEmpty();
    Progress(kTrialRestoreRow, passed ? TStepState::Done : TStepState::Failed);
    // The log's error is the not-run reason behind the kTrialNotRun prefix, otherwise the failure
    // text, which is empty when the check passed.
    const QString error = m_result.checkNotRun.isEmpty() ? m_result.checkFailure : kTrialNotRun + m_result.checkNotRun;
    // The start time is passed in, so the log line is dated when the check began, not when it
    // ended.
    Log(kOpTrialRestore, m_facts.archivePath, passed ? TOperationResult::Success : TOperationResult::Failure, error, clock.elapsed(), started);
}

// A failed archive says so in its name: nobody takes it for a good one, and the
// restore browser still lists it.
void TAftercare::MarkFailed()
{
    const QString failed = FailedArchiveName(m_facts.archivePath);
    try {
        // When the rename throws, archivePath keeps the old name. The reason is added to
        // checkFailure on a new '\r' line, and Retention will then leave the archive off the list.
        RenameDurably(m_facts.archivePath, failed, false);
        m_result.archivePath = failed;
    } catch (const std::exception& error) {
        m_result.checkFailure += QStringLiteral("\rAz archívum nem nevezhető át %1 névre: %2").arg(QFileInfo(failed).fileName(), ErrorMessageOf(error));
    }
}

void TAftercare::Retention(bool prune)
{
    const QString folder = m_facts.automaticFolder;
    // A failed archive that kept its usual name would pass for a good one: it stays
    // off the list, and so is never deleted.
    if (!m_result.checkFailure.isEmpty() && !IsFailedArchiveName(m_result.archivePath))
        return;
    try {
        // Only the file name is listed, relative to the automatic folder.
        RecordAutomaticArchive(folder, QFileInfo(m_result.archivePath).fileName());
    } catch (const std::exception& error) {
        // Not on the list, this archive is never deleted; the others are still pruned.
        Retained(m_result.archivePath, QStringLiteral("Az automatikus mentések listája nem írható: ") + ErrorMessageOf(error));
    }
    // Pruning waits for a checked archive; a keep count of zero or less turns deletion off, though
    // the archive is still listed.
    if (!prune || m_safety.keepAutomaticArchives <= 0)
        return;
    // An archive that holds fewer databases than the one before it makes no room: what
    // it lacks is only in the older ones.
    const QStringList listed = AutomaticArchives(folder);
    // Only an archive that has an entry before it in the list is compared; at 0, or -1 when not
    // listed, the comparison is skipped. Example: the previous archive holds 5 .gbk entries and
    // this run finished 4 backup files; 4 < 5, so nothing is pruned and the reason is logged.
    const qsizetype at = listed.indexOf(QFileInfo(m_result.archivePath).fileName());
    if (at > 0) {
        try {
            const qsizetype before = ZipListEntries(IncludeTrailingPathDelimiter(folder) + listed.at(at - 1), QStringLiteral("*.gbk")).size();
            if (m_facts.backupFiles.size() < before) {
                Retained(folder, QStringLiteral("Az új archívum kevesebb adatbázist tartalmaz (%1), mint az előző (%2): a régi mentések megmaradnak.")
                                     .arg(m_facts.backupFiles.size())
                                     .arg(before));
                return;
            }
        } catch (const std::exception&) {
            // The one before cannot be read: it counts for nothing here.
        }
    }
    Progress(kRetentionRow, TStepState::Running);
    TPruneResult pruned;
    QString failure;
    try {
        // A throw may come after some files were already deleted; whatever pruned holds by then is
        // still logged below.
        Blocking([&] { pruned = PruneAutomaticArchives(folder, m_safety.keepAutomaticArchives); });
    } catch (const std::exception& error) {
        failure = ErrorMessageOf(error);
    }
    LogPruned(pruned);
    if (!failure.isEmpty())
        Retained(folder, failure);
    // Assigned, not appended: Retention runs before SecondCopy, which adds its own deletions.
    m_result.deleted = pruned.deleted;
    Progress(kRetentionRow, failure.isEmpty() && pruned.failed.isEmpty() ? TStepState::Done : TStepState::Failed);
}

void TAftercare::SecondCopy(bool prune)
{
    const QString folder = m_safety.secondCopyFolder;
    const QString caption = SecondCopyRow(folder);
    Progress(caption, TStepState::Running);
    QElapsedTimer clock;
    clock.start();
    const TDateTime started = Now();
    QString copy;
    try {
        Blocking([&] {
            // An empty password means a plain copy; otherwise the copy is encrypted with it.
            copy = m_safety.secondCopyPassword.isEmpty()
                       ? CopyToSecondFolder(m_result.archivePath, folder)
                       : EncryptToSecondFolder(m_result.archivePath, folder, m_safety.secondCopyPassword);
        });
    } catch (const std::exception& error) {
        m_result.copyFailure = ErrorMessageOf(error);
    }
    const bool made = m_result.copyFailure.isEmpty();
    // On success the log names the copy made, on failure the target folder.
    Log(kOpSecondCopy, made ? copy : folder, made ? TOperationResult::Success : TOperationResult::Failure, m_result.copyFailure,
        clock.elapsed(), started);
    // The copies of automatic archives are kept as the archives are.
    bool pruneFailed = false;
    // Copies are listed and pruned only for automatic archives, with the same gate on pruning as
    // Retention uses.
    if (made && !m_facts.automaticFolder.isEmpty()) {
        try {
            RecordSecondCopy(folder, QFileInfo(copy).fileName());
            TPruneResult pruned;
            if (prune && m_safety.keepAutomaticArchives > 0)
                Blocking([&] { pruned = PruneSecondCopies(folder, m_safety.keepAutomaticArchives); });
            LogPruned(pruned);
            m_result.deleted += pruned.deleted;
            pruneFailed = !pruned.failed.isEmpty();
        } catch (const std::exception& error) {
            Retained(folder, QStringLiteral("A második példányok listája nem kezelhető: ") + ErrorMessageOf(error));
            // A list that cannot be written or pruned marks the row Failed even though the copy
            // itself was made.
            pruneFailed = true;
        }
    }
    Progress(caption, made && !pruneFailed ? TStepState::Done : TStepState::Failed);
}

void TAftercare::LogPruned(const TPruneResult& pruned)
{
    // Each deletion is logged as a success with no duration (-1); each file that could not be
    // deleted goes through Retained.
    for (const QString& path : pruned.deleted)
        Log(kOpRetention, path, TOperationResult::Success, QString(), -1);
    for (const QString& path : pruned.failed)
        Retained(path, QStringLiteral("Az állomány nem törölhető."));
}

void TAftercare::Retained(const QString& path, const QString& failure)
{
    Log(kOpRetention, path, TOperationResult::Failure, failure, -1);
    // Several failures are joined one per line with '\r'.
    if (!m_result.retentionFailure.isEmpty())
        m_result.retentionFailure += QLatin1Char('\r');
    m_result.retentionFailure += path + QStringLiteral(": ") + failure;
}

void TAftercare::LogBackup()
{
    TOperationResult result = TOperationResult::Success;
    QString error = m_facts.failure;
    // Precedence: cancelled, then not completed, then a check failure. A check that could not run
    // leaves the result Success and only adds the reason.
    if (m_facts.cancelled) {
        result = TOperationResult::Cancelled;
    } else if (!m_facts.completed) {
        result = TOperationResult::Failure;
    } else if (!m_result.checkFailure.isEmpty()) {
        result = TOperationResult::Failure;
        error = QStringLiteral("A próba-visszaállítás hibát talált: ") + m_result.checkFailure;
    } else if (!m_result.checkNotRun.isEmpty()) {
        error = kTrialNotRun + m_result.checkNotRun;
    }
    TOperationRecord record;
    record.time = m_facts.started;
    record.kind = m_facts.kind;
    record.databases = m_facts.databases;
    // The archive field names the archive when one was made or planned, otherwise the finished
    // backup files joined with ", ".
    record.archive = m_facts.archived || !m_facts.archivePath.isEmpty() ? m_result.archivePath : m_facts.backupFiles.join(QStringLiteral(", "));
    // Size -1 when no archive is in place; duration -1 when the clock was never started.
    record.size = m_facts.archived ? QFileInfo(m_result.archivePath).size() : -1;
    record.durationMs = m_facts.clock.isValid() ? m_facts.clock.elapsed() : -1;
    record.result = result;
    record.error = error;
    const QString failure = LogOperation(m_engine.ProgramDir(), record);
    if (!failure.isEmpty())
        m_result.logFailure = failure;
}

void TAftercare::Log(const QString& kind, const QString& archive, TOperationResult result, const QString& error, qint64 durationMs,
                     TDateTime time)
{
    TOperationRecord record;
    // Time 0 means now.
    record.time = time != 0 ? time : Now();
    record.kind = kind;
    record.archive = archive;
    record.durationMs = durationMs;
    record.result = result;
    record.error = error;
    const QString failure = LogOperation(m_engine.ProgramDir(), record);
    if (!failure.isEmpty())
        m_result.logFailure = failure;
}

}  // namespace

QString SecondCopyRow(const QString& folder) { return QStringLiteral("Második példány: ") + folder; }

TAftercareResult FinishBackup(TQXEngine& engine, const TBackupFacts& facts, const TAftercareView& view)
{
    return TAftercare(engine, facts, view).Run();
}

// The record is taken by value, so filling in the machine leaves the caller's copy as it was; a
// machine already set is kept.
QString LogOperation(const QString& programDir, TOperationRecord record)
{
    if (record.machine.isEmpty())
        record.machine = GetLocalHostName();
    try {
        AppendOperationLog(OperationLogPath(programDir), record);
    } catch (const std::exception& error) {
        return ErrorMessageOf(error);
    }
    return {};
}
