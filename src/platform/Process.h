#pragma once
// Which process of this machine ran something, told apart from a later process that
// happens to get the same number: a cut-off run's journal and the restore flag name
// their process this way, and a later start asks whether that process still runs.

#include <QString>

struct TProcessIdentity {
    qint64 pid = 0;
    // When the process started, as "<boot id>/<clock ticks since boot>"; empty when
    // the system does not say. A process number comes round again, after a restart of
    // the machine even soon; this mark does not.
    QString startMark;
};

TProcessIdentity CurrentProcess();

// The start mark of a process of this machine; empty when there is no such process or
// the system does not say.
QString ProcessStartMark(qint64 pid);

// Whether the process still runs on this machine: its number is in use and, when the
// identity has a start mark, by a process that started at that moment.
bool ProcessRunning(const TProcessIdentity& process);
