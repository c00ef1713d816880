#pragma once
// Helpers for work that runs aside (Aside.h) in the middle of an operation.

#include <QMutex>
#include <QString>
#include <functional>

// RunAside for work that may show message boxes itself (the engine's routines report
// some of their failures with a box and go on). A box must not open on the worker: its
// boxes wait and are shown, in their order, on the calling thread when the work has
// ended, before its exception comes back. A question asked by the work is answered No.
void RunAsideHoldingBoxes(const std::function<void()>& work, const std::function<void()>& tick = {});

// The latest line that the worker leaves for the window, for a tick to show.
class TSharedLine {
public:
    void Set(const QString& text);
    // The line when it changed since the last call.
    bool Take(QString& text);

private:
    QMutex m_mutex;
    QString m_text;
    bool m_changed = false;
};
