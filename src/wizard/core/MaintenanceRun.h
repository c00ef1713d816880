#pragma once
// The maintenance: a backup of the product's databases followed at once by the restore
// of that very backup into the same places. It rebuilds the databases and, since the
// restore empties the user tables, removes the users left registered.
//
// What the product's clients write must not be lost between the two halves: every
// database is shut down to single-user mode before the backup (the backup service
// works in that mode, the clients cannot), and stays so until the restore half takes
// charge of it. Whatever is still shut down when the maintenance ends, because a half
// failed or stopped, comes back online.

#include "support/OperationLog.h"
#include "wizard/core/OperationView.h"
#include "wizard/core/QXEngine.h"

struct TMaintenanceRequest {
    TRunSettings settings;
    bool exactPageSize = false;   // tests: the restore's page size as asked
};

struct TMaintenanceOutcome {
    TOperationRecord record;      // its one line in the operation log (written)
    QStringList databases;        // the product's databases as they open afterwards
    bool checked = false;         // the checks before the cycle let it start
};

TMaintenanceOutcome RunMaintenance(const TMaintenanceRequest& request, TOperationView& view);
