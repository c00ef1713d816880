/*
 * Converts between TDateTime day numbers and calendar parts, QDate/QDateTime values and whole-unit
 * spans. Most readers first round the value to whole milliseconds with ToMilliseconds and split it
 * with floor division, so each of them sees the same day and time for a given value. Values
 * outside years 1 to 9999, or not finite, take separate fallback paths. Encoding goes the other
 * way: a QDate Julian day shifted to the TDateTime epoch, plus the time of day as a fraction of
 * 86,400,000 ms.
 */
#include "support/DateTime.h"

#include "platform/Exceptions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kMsPerHour = 3'600'000;
constexpr std::int64_t kMsPerMinute = 60'000;
constexpr std::int64_t kMsPerSecond = 1'000;

// Day 0 of TDateTime, 30 December 1899, as a Julian day number.
constexpr qint64 kEpochJulianDay = 2415019;

// Day numbers of 1 January 0001 and 1 January 10000: the calendar we work in.
constexpr double kFirstDay = -693593.0;
// kEndDay is an exclusive bound: ToMilliseconds accepts kFirstDay <= value < kEndDay.
constexpr double kEndDay = 2958466.0;

// A value as whole milliseconds since the epoch. Rounding to the millisecond makes
// 14:30 read back as 14:30:00.000, not 14:29:59.999, whatever the binary fraction.
bool ToMilliseconds(TDateTime value, std::int64_t& ms)
{
    // Rejects NaN and infinities as well as days outside the calendar, so the multiplication below
    // stays far inside the int64 range.
    if (!std::isfinite(value) || value < kFirstDay || value >= kEndDay)
        return false;
    ms = std::llround(value * static_cast<double>(kMsPerDay));
    return true;
}

// Floor division, so that any value splits into a day and a non-negative time of day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    // Plain division truncates toward zero, so this steps down one when the remainder is non-zero
    // and the signs differ. Example: FloorDiv(-21600000, 86400000) is -1, not 0, so -0.25 decodes
    // as 29 December 1899 18:00.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t SpanMs(TDateTime a, TDateTime b)
{
    std::int64_t ma = 0;
    std::int64_t mb = 0;
    if (!ToMilliseconds(a, ma) || !ToMilliseconds(b, mb)) {
        // Outside the calendar the difference is taken in doubles and truncated; a non-finite or
        // too large span saturates at INT64_MAX so the cast cannot overflow.
        const double span = std::fabs(a - b) * static_cast<double>(kMsPerDay);
        return std::isfinite(span) && span < 9.0e18 ? static_cast<std::int64_t>(span) : INT64_MAX;
    }
    return std::llabs(ma - mb);
}

bool ValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60
        && msec >= 0 && msec < 1000;
}

TDateTime DayNumber(const QDate& date)
{
    // QDate(1899, 12, 30) has Julian day 2415019 and maps to 0; 1 January 1900 maps to 2.
    return static_cast<TDateTime>(date.toJulianDay() - kEpochJulianDay);
}

TDateTime TimeFraction(int hour, int minute, int second, int msec)
{
    // Example: 12:00:00.000 is 43,200,000 ms, giving 0.5. The sum is int64 because the kMs
    // constants are int64.
    const std::int64_t ms = hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond + msec;
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

}  // namespace

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDateTime(year, month, day, 0, 0, 0, 0, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    if (!ValidTime(hour, minute, second, msec))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return TimeFraction(hour, minute, second, msec);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, msec, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& result)
{
    // Years are limited to 1..9999, matching ToMilliseconds' range; QDate::isValid rejects days
    // such as 29 February 2023.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)
        || !ValidTime(hour, minute, second, msec))
        return false;
    result = DayNumber(QDate(year, month, day)) + TimeFraction(hour, minute, second, msec);
    return true;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    TDateTimeParts parts;
    std::int64_t ms = 0;
    // Out-of-range or non-finite values leave every part 0. A valid value never has year 0, and
    // ToQDateTime relies on that.
    if (!ToMilliseconds(value, ms))
        return parts;
    const std::int64_t days = FloorDiv(ms, kMsPerDay);
    // Because days comes from floor division, rest always lies in 0..86,399,999, even before the
    // epoch.
    std::int64_t rest = ms - days * kMsPerDay;
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + days);
    parts.year = date.year();
    parts.month = date.month();
    parts.day = date.day();
    parts.hour = static_cast<int>(rest / kMsPerHour);
    rest %= kMsPerHour;
    parts.minute = static_cast<int>(rest / kMsPerMinute);
    rest %= kMsPerMinute;
    parts.second = static_cast<int>(rest / kMsPerSecond);
    parts.msec = static_cast<int>(rest % kMsPerSecond);
    return parts;
}

TDateTime DateOf(TDateTime value)
{
    std::int64_t ms = 0;
    if (!ToMilliseconds(value, ms))
        return std::floor(value);
    return static_cast<double>(FloorDiv(ms, kMsPerDay));
}

int DayOfTheWeek(TDateTime value)
{
    // Day 0 (30 December 1899) was a Saturday, ISO day 6.
    const auto days = static_cast<std::int64_t>(DateOf(value));
    // (days + 5) % 7 is negative for days before the epoch; adding 7 and taking % 7 again brings
    // it into 0..6. Day 0 gives 5 + 1 = 6; day -1 gives 4 + 1 = 5, a Friday.
    return static_cast<int>(((days + 5) % 7 + 7) % 7) + 1;
}

int YearOf(TDateTime value) { return DecodeDateTime(value).year; }
int MonthOf(TDateTime value) { return DecodeDateTime(value).month; }
int DayOf(TDateTime value) { return DecodeDateTime(value).day; }
int HourOf(TDateTime value) { return DecodeDateTime(value).hour; }

// Each divides the same millisecond span, so results truncate: DaysBetween(1.9, 0) is 164,160,000
// / 86,400,000 = 1.
std::int64_t DaysBetween(TDateTime a, TDateTime b) { return SpanMs(a, b) / kMsPerDay; }
std::int64_t HoursBetween(TDateTime a, TDateTime b) { return SpanMs(a, b) / kMsPerHour; }
std::int64_t MinutesBetween(TDateTime a, TDateTime b) { return SpanMs(a, b) / kMsPerMinute; }
std::int64_t SecondsBetween(TDateTime a, TDateTime b) { return SpanMs(a, b) / kMsPerSecond; }

TDateTime FromQDateTime(const QDateTime& value)
{
    // An invalid QDateTime maps to 0, the "none" value.
    if (!value.isValid())
        return 0;
    // Converted first, so a UTC or offset value yields the local wall-clock reading that TDateTime
    // holds.
    const QDateTime local = value.toLocalTime();
    const QTime time = local.time();
    return DayNumber(local.date()) + TimeFraction(time.hour(), time.minute(), time.second(), time.msec());
}

QDateTime ToQDateTime(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    // A failed decode gives an invalid QDateTime rather than a date in year 0.
    if (p.year == 0)
        return {};
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}
