/*
 * FinishCutOffRun asks FinishUnfinishedRun to complete an interrupted run of this machine and
 * shows each action's description through view.Line. When something was found, it writes a
 * recovery record into the operation log and tells the report once.
 */
#include "wizard/core/CutOffRuns.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "support/OperationLog.h"
#include "wizard/core/BackupAftercare.h"
#include "wizard/core/RunRecovery.h"

// Returns true when there was nothing to finish or the run was completed in full.
bool FinishCutOffRun(TQXEngine& engine, TOperationView& view, bool* recovered)
{
    if (recovered != nullptr)
        *recovered = false;
    TOperationRecord record;
    record.time = Now();
    record.kind = kOpRecovery;
    try {
        const std::optional<TRecoveryOutcome> outcome =
            FinishUnfinishedRun(engine.ProgramDir(), engine.ServiceLoginParams(),
                                [&view](const TRecoveryAction& action) { view.Line(action.description); });
        // No interrupted run: nothing is logged or told.
        if (!outcome)
            return true;
        if (recovered != nullptr)
            *recovered = true;
        view.Line(QString());
        record.result = outcome->complete ? TOperationResult::Success : TOperationResult::Failure;
        // For example, the errors "x" and "y" are logged as "x; y", with runs of whitespace
        // collapsed.
        record.error = outcome->complete ? QString() : outcome->errors.join(QStringLiteral("; ")).simplified();
        LogOperation(engine.ProgramDir(), record);
        view.Tell(outcome->complete ? TMsgKind::Warning : TMsgKind::Error, outcome->report);
        return outcome->complete;
    } catch (const ERunGoingOn& error) {
        view.Tell(TMsgKind::Error, error.Message());
    } catch (const std::exception& error) {
        record.result = TOperationResult::Failure;
        record.error = ErrorMessageOf(error);
        LogOperation(engine.ProgramDir(), record);
        view.Tell(TMsgKind::Error, QStringLiteral("A megszakadt művelet nem fejezhető be!\r") + ErrorMessageOf(error));
    }
    return false;
}
