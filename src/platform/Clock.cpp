/*
 * Now() returns the installed function's result when one is set, otherwise Qt's local current time
 * converted to TDateTime. The function is held in one function-local static.
 */
#include "platform/Clock.h"

#include <QDateTime>
#include <utility>

namespace {

std::function<TDateTime()>& ClockOverride()
{
    static std::function<TDateTime()> clock;
    return clock;
}

}  // namespace

TDateTime Now()
{
    const auto& clock = ClockOverride();
    if (clock)
        return clock();
    return FromQDateTime(QDateTime::currentDateTime());
}

void SetClockForTesting(std::function<TDateTime()> clock)
{
    ClockOverride() = std::move(clock);
}
