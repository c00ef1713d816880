/*
 * Keeps the pending backup alert and the missed-slot mark in one section of QXMentes.ini and
 * builds the texts shown for them. Reads swallow Exception and give an empty alert or 0, while
 * writes let their errors through. Reasons are stored on one line with " | " in place of line
 * breaks and turned back into '\r' on reading; times use one fixed pattern. MissedAutoSaveSlots
 * counts the ticked schedule hours that passed between the last automatic backup and now.
 */
#include "wizard/core/BackupAlert.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "support/Locale.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kTime = QStringLiteral("Time");
const QString kWhat = QStringLiteral("What");
const QString kReason = QStringLiteral("Reason");
const QString kCount = QStringLiteral("Count");
const QString kMissedCheckedUntil = QStringLiteral("MissedCheckedUntil");

QString TimeText(TDateTime time) { return FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn"), time); }

// Stored as "2024.05.17 14:30:00", whatever the format settings of the moment.
QString StoredTime(TDateTime time) { return time != 0 ? FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn:ss"), time) : QString(); }

// Text that does not match the pattern, or that TryEncodeDateTime refuses, reads as 0.
TDateTime ParseStoredTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    TDateTime time = 0;
    if (!match.hasMatch() || !TryEncodeDateTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                                                match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), 0, time))
        return 0;
    return time;
}

// Stored on one line: "\r" becomes " | ".
QString OneLine(QString text)
{
    // "\r\n" is folded first, so the pair becomes a single " | " and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text.replace(QLatin1Char('\r'), QStringLiteral(" | "));
}

// Cuts the time down to its full hour, dropping minutes and seconds.
QDateTime HourStart(TDateTime value)
{
    QDateTime time = ToQDateTime(value);
    time.setTime(QTime(time.time().hour(), 0));
    return time;
}

}  // namespace

TBackupAlert ReadBackupAlert(const QString& qxMentesIni)
{
    TBackupAlert alert;
    try {
        const TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
        // A negative count reads as 0, and a zero count means no alert: the other keys are not
        // read at all.
        alert.count = std::max(0, ini.ReadInteger(kBackupAlertSection, kCount, 0));
        if (alert.count == 0)
            return {};
        alert.what = ini.ReadString(kBackupAlertSection, kWhat, kAlertBackupFailed);
        // Undoes OneLine, giving back one reason line per '\r'.
        alert.reason = ini.ReadString(kBackupAlertSection, kReason, QString()).replace(QStringLiteral(" | "), QStringLiteral("\r"));
        alert.time = ParseStoredTime(ini.ReadString(kBackupAlertSection, kTime, QString()));
    } catch (const Exception&) {
        return {};
    }
    return alert;
}

void WriteBackupAlert(const QString& qxMentesIni, const TBackupAlert& alert)
{
    TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
    ini.BeginUpdate();
    ini.WriteString(kBackupAlertSection, kTime, StoredTime(alert.time));
    ini.WriteString(kBackupAlertSection, kWhat, alert.what);
    ini.WriteString(kBackupAlertSection, kReason, OneLine(alert.reason));
    ini.WriteInteger(kBackupAlertSection, kCount, alert.count);
    ini.EndUpdate();
}

void ClearBackupAlert(const QString& qxMentesIni)
{
    // The default alert stores a count of 0, which ReadBackupAlert reads as no alert, and a time
    // of 0, which is stored as an empty string.
    WriteBackupAlert(qxMentesIni, TBackupAlert{});
}

TBackupAlert AddToBackupAlert(const TBackupAlert& current, TDateTime time, const QString& what, const QString& reason)
{
    // The server's messages break their lines with "\n"; the system's texts with "\r".
    QString lines = reason;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // The count grows from the current alert, while the time, the subject and the reason are
    // replaced by the latest one.
    return TBackupAlert{time, what, lines.trimmed(), current.count + 1};
}

QString BackupAlertTooltip(const QString& title, const TBackupAlert& alert)
{
    // Only the reason's first line is shown; past 100 characters it is cut to 99 plus an ellipsis.
    QString reason = alert.reason.section(QLatin1Char('\r'), 0, 0).trimmed();
    if (reason.size() > 100)
        reason = reason.left(99) + QChar(0x2026);
    QString text = title + QLatin1Char('\n') + alert.what + QStringLiteral(" (") + TimeText(alert.time) + QLatin1Char(')');
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

QString BackupAlertMessage(const TBackupAlert& alert)
{
    QString text = alert.what + QStringLiteral("\rIdőpont: ") + TimeText(alert.time);
    if (!alert.reason.isEmpty())
        text += QStringLiteral("\r") + alert.reason;
    if (alert.count > 1)
        text += QStringLiteral("\r\rA legutóbbi jelzés óta összesen %1 automatikus mentéssel volt gond; a részletek a QXMentes.log naplóban.")
                    .arg(alert.count);
    return text;
}

TMissedSlots MissedAutoSaveSlots(const TAutoSaveSchedule& schedule, TDateTime lastAutoSave, TDateTime now)
{
    TMissedSlots missed;
    // No count without a last backup, with a clock not past it, or with nothing ticked.
    if (lastAutoSave == 0 || now <= lastAutoSave || schedule.IsEmpty())
        return missed;
    const QDateTime end = HourStart(now);
    // Starts at the hour after the last backup's hour and stops before the current hour. Example:
    // last 14:20, now 17:05, so the 15:00 and 16:00 slots are looked at.
    QDateTime slot = HourStart(lastAutoSave).addSecs(3600);
    // A clock that jumped years ahead must not keep the start busy: about a year is looked at.
    for (int i = 0; slot < end && i < 24 * 400; ++i, slot = slot.addSecs(3600)) {
        // Qt numbers the days Monday = 1 to Sunday = 7, as the schedule's rows are numbered.
        const int day = slot.date().dayOfWeek();
        if (schedule.Cell(day, slot.time().hour())) {
            if (missed.count == 0)
                missed.first = FromQDateTime(slot);
            ++missed.count;
        }
    }
    return missed;
}

QString MissedSlotsReason(const TMissedSlots& missed)
{
    if (missed.count <= 1)
        return QStringLiteral("A program nem futott a %1-kor esedékes mentés idején.").arg(TimeText(missed.first));
    return QStringLiteral("A program nem futott a %1-kor esedékes mentés idején; azóta összesen %2 mentési időpont maradt el.")
        .arg(TimeText(missed.first))
        .arg(missed.count);
}

TDateTime ReadMissedCheckedUntil(const QString& qxMentesIni)
{
    try {
        const TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
        return ParseStoredTime(ini.ReadString(kBackupAlertSection, kMissedCheckedUntil, QString()));
    } catch (const Exception&) {
        return 0;
    }
}

void WriteMissedCheckedUntil(const QString& qxMentesIni, TDateTime value)
{
    TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
    // A single key is written, so the alert's other keys stay as they were.
    ini.WriteString(kBackupAlertSection, kMissedCheckedUntil, StoredTime(value));
}
