#pragma once
// Finishing a run that was cut off: the actions PlanRecovery (support/RunJournal.h)
// chose, carried out against the database server and this machine's files, and the
// report the operator is shown once (a box in the window, standard error on the command
// line). Every call blocks until the server answers: the window runs it aside.
//
// Every action can be done again: bringing online what is online, renaming back a copy
// that is back already, removing what is gone, all count as done. So a recovery that is
// itself cut off, or fails half-way, is simply run again from the same journal, which
// stays until every action has succeeded.

#include "platform/firebird/IBServices.h"
#include "support/RunJournal.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Where and as whom the services are asked.
struct TServiceAccess {
    TProtocol protocol = TProtocol::Local;
    QString serverName;
    QStringList params;  // "user_name=…", "password=…"

    void ApplyTo(TIBCustomService& service) const;
};

// The services of the journal's databases: on the server machine the local protocol,
// otherwise TCP to the server of their connection path; params is the login.
TServiceAccess ServiceAccessFor(const TJournal& journal, const QStringList& params);

struct TRecoveryOutcome {
    TRecoveryPlan plan;
    QStringList errors;     // per action of the plan: empty when done
    bool complete = false;  // every action done; the journal is gone (or set aside)
    QString report;         // RecoveryReport: for the box or standard error
};

// A run of this machine is going on (its process still runs), or the journal is another
// machine's: nothing of it may be touched.
class ERunGoingOn : public Exception {
public:
    using Exception::Exception;
};

// Carries out the plan. An action that fails does not stop the others, except those of
// the same database that follow it: a database whose safety copy could not be put back
// is not brought online. The restore flag is cleared only when every database action
// succeeded. When everything succeeded, the journal file is removed (a damaged one is
// renamed aside). onAction, when given, hears of each action before it runs.
TRecoveryOutcome RunRecovery(const TJournal& journal, const TRecoveryPlan& plan, const TServiceAccess& access,
                             const std::function<void(const TRecoveryAction&)>& onAction = {});

// What a start and every operation call before anything else: reads the program
// folder's journal and, when a run was cut off, plans and finishes it. std::nullopt when
// there was nothing to finish. Throws ERunGoingOn (Hungarian message naming the
// machine, the process and the start) when the run still goes on or belongs to another
// machine; EInOutError when the journal cannot be set aside or removed.
std::optional<TRecoveryOutcome> FinishUnfinishedRun(const QString& programDir, const QStringList& params,
                                                    const std::function<void(const TRecoveryAction&)>& onAction = {});
