#pragma once
// TDateTime: local time as days since 30 December 1899, the time of day as the
// fraction; 0 means "none" wherever a time may be absent.

#include <QDateTime>
#include <cstdint>

using TDateTime = double;

// Throws EConvertError when the parts do not form a valid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& result);

struct TDateTimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};
TDateTimeParts DecodeDateTime(TDateTime value);

TDateTime DateOf(TDateTime value);          // the calendar day at 00:00
int DayOfTheWeek(TDateTime value);          // ISO: Monday = 1 .. Sunday = 7
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);

// Spans between two instants: the absolute difference in the unit, truncated.
std::int64_t DaysBetween(TDateTime a, TDateTime b);
std::int64_t HoursBetween(TDateTime a, TDateTime b);
std::int64_t MinutesBetween(TDateTime a, TDateTime b);
std::int64_t SecondsBetween(TDateTime a, TDateTime b);

TDateTime FromQDateTime(const QDateTime& value);  // local time
QDateTime ToQDateTime(TDateTime value);           // local time
