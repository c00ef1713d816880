#pragma once
// The restore flag of the product's server settings file ("TarlomServer.ini" in the
// network folder, section "Egyeb"): "RESTORE" reads "True" while a restore or a
// maintenance replaces the databases, "False" otherwise; the product reads it. Beside
// it the run says who it is, so that another machine can name it and a later start can
// tell a run that goes on from one that was cut off:
//
//   RESTORE_GEP        the machine (host name)
//   RESTORE_PID        the process number on that machine
//   RESTORE_FOLYAMAT   when that process started ("<boot id>/<ticks>"): a process
//                      number comes round again, this mark does not
//   RESTORE_KEZDET     when the run began, "yyyy.MM.dd hh:mm:ss"
//
// The file belongs to the product: it is updated, never created. Every other line of it
// stays as it is, in its own encoding.

#include "platform/Process.h"
#include "support/DateTime.h"

#include <QString>

struct TRestoreFlagOwner {
    QString machine;
    TProcessIdentity process;
    TDateTime started = 0;
};

// This process, now, on this machine.
TRestoreFlagOwner ThisRunOwner();

// Sets the flag with its owner; false when the file does not exist. Throws EInOutError
// when it cannot be written.
bool SetRestoreFlag(const QString& serverIniPath, const TRestoreFlagOwner& owner);

// Writes "False" and empties the owner; false when the file does not exist.
bool ClearRestoreFlag(const QString& serverIniPath);

// Clears the flag only while it still names this owner (machine and process): a cut-off
// run's recovery must not clear the flag of a run another machine began since. True
// when the flag is clear afterwards (cleared, clear already, or no file).
bool ClearRestoreFlagOf(const QString& serverIniPath, const QString& machine, qint64 pid);

enum class TRestoreFlagState {
    Clear,    // no run replaces the databases
    Running,  // a run does, by what can be seen
    Stale,    // set, but its process is gone or the flag is older than a day
};

struct TRestoreFlag {
    TRestoreFlagState state = TRestoreFlagState::Clear;
    TRestoreFlagOwner owner;  // empty when the flag does not name one (an older program set it)
    QString staleReason;      // Hungarian, for Stale
};

// A flag older than this counts as stale whoever set it: no restore runs for a day.
inline constexpr double kRestoreFlagLifetimeDays = 1.0;

// Reads the flag. thisMachine: this machine's host name. A flag of this machine is
// stale when its process no longer runs; any flag is stale when it is older than a day
// (a flag without a start time: when the file was last written more than a day ago).
// A missing or unreadable file reads as clear.
TRestoreFlag ReadRestoreFlag(const QString& serverIniPath, TDateTime now, const QString& thisMachine);

// The flag for the operator, Hungarian: "A(z) SRV gépen 2024.05.17 14:30:05 óta
// visszaállítás vagy karbantartás fut (folyamat: 4242)." or, for a stale one, what it
// says and why it no longer counts. Empty for a clear flag.
QString RestoreFlagText(const TRestoreFlag& flag);
