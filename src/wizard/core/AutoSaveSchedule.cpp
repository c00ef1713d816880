#include "wizard/core/AutoSaveSchedule.h"

#include "platform/AtomicFile.h"

#include <QFileInfo>

namespace {

// The first line of the file; a file without it is not ours.
constexpr char kHeader[] = "QXMentes AutoSave.settings 1";

bool ValidCell(int day, int hour)
{
    return day >= 1 && day <= TAutoSaveSchedule::kDays && hour >= 0 && hour < TAutoSaveSchedule::kHours;
}

QString TwoDigits(std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

const QStringList& TAutoSaveSchedule::DayNames()
{
    static const QStringList names = {QStringLiteral("Hétfő"),  QStringLiteral("Kedd"),   QStringLiteral("Szerda"),
                                      QStringLiteral("Csütörtök"), QStringLiteral("Péntek"), QStringLiteral("Szombat"),
                                      QStringLiteral("Vasárnap")};
    return names;
}

QString TAutoSaveSchedule::HourName(int hour) { return TwoDigits(hour); }

bool TAutoSaveSchedule::Cell(int day, int hour) const
{
    return ValidCell(day, hour) && m_cells[static_cast<std::size_t>(day - 1)][static_cast<std::size_t>(hour)];
}

void TAutoSaveSchedule::SetCell(int day, int hour, bool value)
{
    if (ValidCell(day, hour))
        m_cells[static_cast<std::size_t>(day - 1)][static_cast<std::size_t>(hour)] = value;
}

void TAutoSaveSchedule::Toggle(int day, int hour) { SetCell(day, hour, !Cell(day, hour)); }

bool TAutoSaveSchedule::IsEmpty() const { return *this == TAutoSaveSchedule(); }

void TAutoSaveSchedule::Clear() { m_cells = {}; }

QByteArray TAutoSaveSchedule::ToText() const
{
    QByteArray text = QByteArray(kHeader) + '\n';
    for (int day = 1; day <= kDays; ++day) {
        text += DayNames().at(day - 1).toUtf8() + '=';
        for (int hour = 0; hour < kHours; ++hour)
            text += Cell(day, hour) ? '1' : '0';
        text += '\n';
    }
    return text;
}

bool TAutoSaveSchedule::FromText(const QByteArray& text)
{
    Clear();
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 1 + kDays || lines.first() != kHeader)
        return false;
    TAutoSaveSchedule read;
    for (int day = 1; day <= kDays; ++day) {
        const QByteArray expectedStart = DayNames().at(day - 1).toUtf8() + '=';
        const QByteArray& line = lines.at(day);
        if (!line.startsWith(expectedStart) || line.size() != expectedStart.size() + kHours)
            return false;
        for (int hour = 0; hour < kHours; ++hour) {
            const char flag = line.at(expectedStart.size() + hour);
            if (flag != '0' && flag != '1')
                return false;
            read.SetCell(day, hour, flag == '1');
        }
    }
    *this = read;
    return true;
}

bool TAutoSaveSchedule::LoadFromFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QByteArray text;
    // Unreadable or garbled: the schedule stays all false, and the next change of a cell
    // writes a good file over it.
    if (!ReadWholeFile(path, text) || !FromText(text))
        Clear();
    return true;
}

void TAutoSaveSchedule::SaveToFile(const QString& path) const { WriteFileAtomic(path, ToText()); }

void FindAutoSaveSlot(const TAutoSaveSchedule& schedule, TDateTime lastAutoSave, TDateTime now,
                      std::uint16_t& day, std::uint16_t& hour, bool& weekLater)
{
    day = 0;
    hour = 0;
    weekLater = false;
    const std::int64_t hoursSinceLast = HoursBetween(lastAutoSave, now);
    const int lastDay = DayOfTheWeek(lastAutoSave);
    const int lastHour = HourOf(lastAutoSave);

    int row = DayOfTheWeek(now);
    int startHour = HourOf(now);
    bool accepted = false;
    // Today from the current hour, the six following days, today again from hour 0 and
    // tomorrow once more.
    for (int rowsScanned = 0; rowsScanned < 9 && !accepted; ++rowsScanned) {
        for (int h = startHour; h < TAutoSaveSchedule::kHours; ++h) {
            if (!schedule.Cell(row, h))
                continue;
            day = static_cast<std::uint16_t>(row);
            hour = static_cast<std::uint16_t>(h);
            const bool lastSlot = row == lastDay && h == lastHour;
            if (!(lastSlot && hoursSinceLast <= 1)) {
                accepted = true;
                break;
            }
        }
        row = row % TAutoSaveSchedule::kDays + 1;
        startHour = 0;
    }
    if (day != 0)
        weekLater = hoursSinceLast == 0 && day == lastDay && hour == lastHour;
}

TDateTime AutoSaveSlotTime(std::uint16_t day, std::uint16_t hour, bool weekLater, TDateTime now)
{
    if (day == 0)
        return 0;
    TDateTime date = DateOf(now);
    const bool today = DayOfTheWeek(now) == day && HourOf(now) <= hour;
    if (!today) {
        do
            date += 1;
        while (DayOfTheWeek(date) != day);
    }
    TDateTime result = date + EncodeTime(hour, 0, 0, 0);
    // Only a slot that fell on today needs moving: any other day found is already the
    // next occurrence, at most a week ahead, and moving it again would skip a week.
    if (weekLater && today)
        result += 7;
    return result;
}

TDateTime NextAutoSaveTime(const TAutoSaveSchedule& schedule, TDateTime lastAutoSave, TDateTime now)
{
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    bool weekLater = false;
    FindAutoSaveSlot(schedule, lastAutoSave, now, day, hour, weekLater);
    return AutoSaveSlotTime(day, hour, weekLater, now);
}

bool IsAutoSaveTime(TDateTime next, TDateTime now)
{
    // Not in the last second before the planned hour: a backup begun then is recorded
    // before the hour, leaves the hour's slot undone, and a second backup of the same
    // slot would follow a few seconds later.
    if (now >= next && SecondsBetween(next, now) == 0)
        return true;
    const TDateTimeParts a = DecodeDateTime(next);
    const TDateTimeParts b = DecodeDateTime(now);
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

QString AutoSaveCountdownText(TDateTime next, TDateTime now)
{
    if (next == 0)
        return QStringLiteral("00:00:00");
    const std::int64_t days = DaysBetween(next, now);
    const QString hms = TwoDigits(HoursBetween(next, now) % 24) + QLatin1Char(':') + TwoDigits(MinutesBetween(next, now) % 60) +
                        QLatin1Char(':') + TwoDigits(SecondsBetween(next, now) % 60);
    return days > 0 ? QStringLiteral("%1 nap %2").arg(days).arg(hms) : hms;
}
