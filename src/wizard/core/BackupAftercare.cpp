#include "wizard/core/BackupAftercare.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "support/BackupSafety.h"
#include "support/Retention.h"
#include "support/SecondCopy.h"
#include "wizard/core/QXEngine.h"
#include "wizard/core/TrialRestore.h"

#include <QFileInfo>

namespace {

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
    void Retention();
    void SecondCopy();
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
    bool checked = m_facts.completed && m_facts.archived;
    if (checked && m_safety.trialRestore) {
        TrialRestore();
        checked = m_result.checkFailure.isEmpty();
    }
    m_result.checked = checked;
    LogBackup();
    if (checked && !m_facts.automaticFolder.isEmpty())
        Retention();
    if (checked && !m_safety.secondCopyFolder.isEmpty())
        SecondCopy();
    return m_result;
}

void TAftercare::TrialRestore()
{
    Progress(kTrialRestoreRow, TStepState::Running);
    QElapsedTimer clock;
    clock.start();
    const TTrialRestoreTarget target = TrialRestoreTargetOf(m_engine);
    const TDateTime started = Now();
    try {
        Blocking([&] { TrialRestoreArchive(m_facts.archivePath, target, m_view.serverLine); });
    } catch (const std::exception& error) {
        m_result.checkFailure = ErrorMessageOf(error);
    }
    const bool passed = m_result.checkFailure.isEmpty();
    Progress(kTrialRestoreRow, passed ? TStepState::Done : TStepState::Failed);
    Log(kOpTrialRestore, m_facts.archivePath, passed ? TOperationResult::Success : TOperationResult::Failure, m_result.checkFailure,
        clock.elapsed(), started);
}

void TAftercare::Retention()
{
    const QString folder = m_facts.automaticFolder;
    try {
        RecordAutomaticArchive(folder, QFileInfo(m_facts.archivePath).fileName());
    } catch (const std::exception& error) {
        // Not on the list, this archive is never deleted; the others are still pruned.
        Log(kOpRetention, m_facts.archivePath, TOperationResult::Failure,
            QStringLiteral("Az automatikus mentések listája nem írható: ") + ErrorMessageOf(error), -1);
    }
    if (m_safety.keepAutomaticArchives <= 0)
        return;
    Progress(kRetentionRow, TStepState::Running);
    TPruneResult pruned;
    QString failure;
    try {
        Blocking([&] { pruned = PruneAutomaticArchives(folder, m_safety.keepAutomaticArchives); });
    } catch (const std::exception& error) {
        failure = ErrorMessageOf(error);
    }
    for (const QString& path : std::as_const(pruned.deleted))
        Log(kOpRetention, path, TOperationResult::Success, QString(), -1);
    for (const QString& path : std::as_const(pruned.failed))
        Log(kOpRetention, path, TOperationResult::Failure, QStringLiteral("Az állomány nem törölhető."), -1);
    if (!failure.isEmpty())
        Log(kOpRetention, folder, TOperationResult::Failure, failure, -1);
    m_result.deleted = pruned.deleted;
    Progress(kRetentionRow, failure.isEmpty() && pruned.failed.isEmpty() ? TStepState::Done : TStepState::Failed);
}

void TAftercare::SecondCopy()
{
    const QString caption = SecondCopyRow(m_safety.secondCopyFolder);
    Progress(caption, TStepState::Running);
    QElapsedTimer clock;
    clock.start();
    const TDateTime started = Now();
    QString copy;
    try {
        Blocking([&] { copy = CopyToSecondFolder(m_facts.archivePath, m_safety.secondCopyFolder); });
    } catch (const std::exception& error) {
        m_result.copyFailure = ErrorMessageOf(error);
    }
    const bool made = m_result.copyFailure.isEmpty();
    Progress(caption, made ? TStepState::Done : TStepState::Failed);
    Log(kOpSecondCopy, made ? copy : m_safety.secondCopyFolder, made ? TOperationResult::Success : TOperationResult::Failure,
        m_result.copyFailure, clock.elapsed(), started);
}

void TAftercare::LogBackup()
{
    TOperationResult result = TOperationResult::Success;
    QString error = m_facts.failure;
    if (m_facts.cancelled) {
        result = TOperationResult::Cancelled;
    } else if (!m_facts.completed) {
        result = TOperationResult::Failure;
    } else if (!m_result.checkFailure.isEmpty()) {
        result = TOperationResult::Failure;
        error = QStringLiteral("A próba-visszaállítás hibát talált: ") + m_result.checkFailure;
    }
    TOperationRecord record;
    record.time = m_facts.started;
    record.kind = m_facts.kind;
    record.databases = m_facts.databases;
    record.archive = m_facts.archived || !m_facts.archivePath.isEmpty() ? m_facts.archivePath : m_facts.backupFiles.join(QStringLiteral(", "));
    record.size = m_facts.archived ? QFileInfo(m_facts.archivePath).size() : -1;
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
