#pragma once
// The weekly schedule of automatic backups: seven weekdays (Monday = 1 .. Sunday = 7)
// by 24 hours, each cell true when a backup is due in that hour; its file
// "AutoSave.settings"; and the arithmetic that turns it into the next backup time.
// Nothing here needs a window, so the whole schedule logic is testable on its own.

#include "support/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class TAutoSaveSchedule {
public:
    static constexpr int kDays = 7;
    static constexpr int kHours = 24;

    // "Hétfő" .. "Vasárnap"; index = weekday - 1.
    static const QStringList& DayNames();
    // "00" .. "23".
    static QString HourName(int hour);

    // day 1..7, hour 0..23; out-of-range cells read false and cannot be set.
    bool Cell(int day, int hour) const;
    void SetCell(int day, int hour, bool value);
    void Toggle(int day, int hour);
    bool IsEmpty() const;
    void Clear();

    // The file: a header line, then one line per weekday in order, the day's name, "="
    // and 24 characters "0"/"1" for the hours 00..23; UTF-8, lines ended by LF (CR LF
    // read as well).
    QByteArray ToText() const;
    // False, and the schedule all false, when the text is not such a file.
    bool FromText(const QByteArray& text);

    // Missing file: false, schedule unchanged. A file that cannot be read or is garbled
    // leaves the schedule all false and returns true; the next change rewrites it whole.
    bool LoadFromFile(const QString& path);
    // Written whole and renamed into place; throws EInOutError.
    void SaveToFile(const QString& path) const;

    friend bool operator==(const TAutoSaveSchedule&, const TAutoSaveSchedule&) = default;

private:
    std::array<std::array<bool, kHours>, kDays> m_cells{};
};

// The slot search: the next ticked weekday (1..7, 0 when none) and hour from `now` on,
// scanning today from the current hour, the six following days, today again from
// hour 0 and tomorrow once more. The slot of the last automatic backup (its weekday and
// hour) is passed over while that backup started at most one whole hour ago, so a slot
// is not backed up twice; a passed-over slot stays in day/hour unless a later ticked
// cell replaces it. weekLater: the slot found is the last backup's slot and that backup
// started within the current hour.
void FindAutoSaveSlot(const TAutoSaveSchedule& schedule, TDateTime lastAutoSave, TDateTime now,
                      std::uint16_t& day, std::uint16_t& hour, bool& weekLater);

// The start of the slot (day, hour) as seen from `now`: today when it is that weekday
// and the hour has not ended yet, otherwise the next such weekday; a week later still
// when weekLater is set and the slot fell on today (a slot already a week or more ahead
// is not moved again). 0 when day is 0.
TDateTime AutoSaveSlotTime(std::uint16_t day, std::uint16_t hour, bool weekLater, TDateTime now);

// The next automatic backup time for the schedule, 0 when no cell is ticked.
TDateTime NextAutoSaveTime(const TAutoSaveSchedule& schedule, TDateTime lastAutoSave, TDateTime now);

// A planned backup is due from its full hour until that hour ends.
bool IsAutoSaveTime(TDateTime next, TDateTime now);

// The countdown text of the status panel: "D nap hh:mm:ss" when a whole day or more
// lies between the two instants, else "hh:mm:ss"; "00:00:00" when nothing is planned.
// The span is absolute, so after the planned time it counts the time since.
QString AutoSaveCountdownText(TDateTime next, TDateTime now);
