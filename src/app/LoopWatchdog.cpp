/*
 * Samples the event loop with a 10 ms timer, keeps the five longest gaps between ticks and counts
 * of gaps over 50 and 100 ms, and writes them as key=value lines when destroyed.
 */
#include "app/LoopWatchdog.h"

#include <QSaveFile>

#include <algorithm>

// No watchdog when QX_LOOP_WATCHDOG is unset or empty.
std::unique_ptr<TLoopWatchdog> TLoopWatchdog::FromEnvironment()
{
    const QString path = qEnvironmentVariable("QX_LOOP_WATCHDOG");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<TLoopWatchdog>(path);
}

TLoopWatchdog::TLoopWatchdog(QString reportPath) : m_reportPath(std::move(reportPath))
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &TLoopWatchdog::Tick);
    m_timer.start();
}

TLoopWatchdog::~TLoopWatchdog()
{
    QSaveFile file(m_reportPath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // With fewer than two ticks no gap exists, and the longest is reported as 0, 0.
    const std::pair<qint64, qint64> longest = m_longestGaps.empty() ? std::pair<qint64, qint64>{0, 0} : m_longestGaps.front();
    QString report = QStringLiteral("longest_gap_ms=%1\nlongest_gap_end_ms=%2\nticks=%3\ngaps_over_50_ms=%4\ngaps_over_100_ms=%5\nrun_ms=%6\n")
                         .arg(longest.first)
                         .arg(longest.second)
                         .arg(m_ticks)
                         .arg(m_gapsOver50)
                         .arg(m_gapsOver100)
                         .arg(m_clock.elapsed());
    for (const auto& [gap, end] : m_longestGaps)
        report += QStringLiteral("gap_ms=%1 end_ms=%2\n").arg(gap).arg(end);
    file.write(report.toUtf8());
    // QSaveFile replaces the report only when commit succeeds.
    file.commit();
}

void TLoopWatchdog::Tick()
{
    const qint64 now = m_clock.elapsed();
    // The first tick only sets the baseline; m_lastTick starts at -1.
    if (m_lastTick >= 0) {
        const qint64 gap = now - m_lastTick;
        // The list stays sorted longest first; with 40, 30, 20, 15, 12 a gap of 13 drops 12, but a
        // gap of 12 is not added.
        if (m_longestGaps.size() < 5 || gap > m_longestGaps.back().first) {
            if (m_longestGaps.size() == 5)
                m_longestGaps.pop_back();
            m_longestGaps.emplace_back(gap, now);
            std::sort(m_longestGaps.begin(), m_longestGaps.end(), std::greater<>());
        }
        m_gapsOver50 += gap > 50 ? 1 : 0;
        m_gapsOver100 += gap > 100 ? 1 : 0;
    }
    m_lastTick = now;
    ++m_ticks;
}
