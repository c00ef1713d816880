#pragma once
// A measurement for benchmarks, off unless asked for: with QX_LOOP_WATCHDOG=PATH in the
// environment, a 10 ms timer on the window thread notes the longest time between two of
// its ticks, that is the longest the event loop went without turning (no repaint, no
// tray menu, no answer to the desktop). The figures are written to PATH when the
// program ends. Gaps are counted from the first tick on, so the start-up's work before
// the loop first turns is not among them.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

class TLoopWatchdog : public QObject {
public:
    // The watchdog the environment asks for, or none.
    static std::unique_ptr<TLoopWatchdog> FromEnvironment();

    explicit TLoopWatchdog(QString reportPath);
    ~TLoopWatchdog() override;
    TLoopWatchdog(const TLoopWatchdog&) = delete;
    TLoopWatchdog& operator=(const TLoopWatchdog&) = delete;

private:
    void Tick();

    QString m_reportPath;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = -1;       // ms since the watchdog began
    std::vector<std::pair<qint64, qint64>> m_longestGaps;   // (gap, end), the five longest
    qint64 m_ticks = 0;
    qint64 m_gapsOver50 = 0;
    qint64 m_gapsOver100 = 0;
};
