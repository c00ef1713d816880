#include "app/LoopWatchdog.h"

#include <QSaveFile>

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
    file.write(QStringLiteral("longest_gap_ms=%1\nlongest_gap_end_ms=%2\nticks=%3\ngaps_over_50_ms=%4\ngaps_over_100_ms=%5\nrun_ms=%6\n")
                   .arg(m_longestGap)
                   .arg(m_longestGapEnd)
                   .arg(m_ticks)
                   .arg(m_gapsOver50)
                   .arg(m_gapsOver100)
                   .arg(m_clock.elapsed())
                   .toUtf8());
    file.commit();
}

void TLoopWatchdog::Tick()
{
    const qint64 now = m_clock.elapsed();
    if (m_lastTick >= 0) {
        const qint64 gap = now - m_lastTick;
        if (gap > m_longestGap) {
            m_longestGap = gap;
            m_longestGapEnd = now;
        }
        m_gapsOver50 += gap > 50 ? 1 : 0;
        m_gapsOver100 += gap > 100 ? 1 : 0;
    }
    m_lastTick = now;
    ++m_ticks;
}
