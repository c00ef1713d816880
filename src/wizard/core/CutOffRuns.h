#pragma once
// What every start and every operation does before anything else: a run of this machine
// that was cut off (the journal of a restore or a maintenance is still there) is
// finished first, and the operator is told once what was found and done.

#include "wizard/core/OperationView.h"
#include "wizard/core/QXEngine.h"

// Finishes the cut-off run, if there is one, through the engine's login; tells the
// report through the view (a message) and writes its line into the operation log.
// Returns false when nothing else may start now: a run of this machine still goes on,
// or what was cut off could not be finished (both told).
// recovered, when given, says whether there was a run to finish (the databases may have
// come back online: the caller looks for them again).
bool FinishCutOffRun(TQXEngine& engine, TOperationView& view, bool* recovered = nullptr);
