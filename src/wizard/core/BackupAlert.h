#pragma once
// The mark of an automatic backup that failed, was missed or left a problem behind: kept
// in "QXMentes.ini" (section "BackupAlert") until the operator has answered the box that
// tells about it, so that a restart of the program keeps it. Several events before the
// answer make one mark: the latest one is told, with their number.

#include "support/DateTime.h"
#include "wizard/core/AutoSaveSchedule.h"

#include <QString>

inline const QString kBackupAlertSection = QStringLiteral("BackupAlert");

// The headlines.
inline const QString kAlertBackupFailed = QStringLiteral("Az automatikus mentés nem sikerült!");
inline const QString kAlertBackupMissed = QStringLiteral("Az automatikus mentés elmaradt!");
inline const QString kAlertCheckFailed = QStringLiteral("Az automatikus mentés ellenőrzése hibát talált!");
inline const QString kAlertSecondCopyFailed = QStringLiteral("A mentés második példánya nem készült el!");
inline const QString kAlertCheckNotRun = QStringLiteral("Az automatikus mentés nem ellenőrzött!");
inline const QString kAlertCommandLineFailed = QStringLiteral("A parancssori mentés nem sikerült!");

struct TBackupAlert {
    TDateTime time = 0;   // when the latest event happened (a missed one: its slot)
    QString what;         // one of the headlines
    QString reason;       // the error text or the explanation ("\r" between lines)
    int count = 0;        // events since the mark was set; 0: no mark
    bool Active() const { return count > 0; }
};

// Never throws: a file that cannot be read shows no mark.
TBackupAlert ReadBackupAlert(const QString& qxMentesIni);
// Both throw EInOutError when the file cannot be written.
void WriteBackupAlert(const QString& qxMentesIni, const TBackupAlert& alert);
void ClearBackupAlert(const QString& qxMentesIni);

// The mark after one more event.
TBackupAlert AddToBackupAlert(const TBackupAlert& current, TDateTime time, const QString& what, const QString& reason);

// The notification area's tooltip under the mark (title, headline and time, the first
// line of the reason), lines separated by "\n".
QString BackupAlertTooltip(const QString& title, const TBackupAlert& alert);
// The text of the box ("\r" between lines).
QString BackupAlertMessage(const TBackupAlert& alert);

// The ticked slots of the schedule that began after the slot of the last automatic
// backup and ended before the current hour began: nobody backed them up. The current
// hour's slot is still due, not missed.
struct TMissedSlots {
    TDateTime first = 0;
    int count = 0;
};
TMissedSlots MissedAutoSaveSlots(const TAutoSaveSchedule& schedule, TDateTime lastAutoSave, TDateTime now);
// The reason of a missed-slot mark.
QString MissedSlotsReason(const TMissedSlots& missed);

// Up to when the missed slots were told already ("BackupAlert"/"MissedCheckedUntil"), so
// that the next start does not tell them again; 0 when never. The read never throws,
// the write throws EInOutError.
TDateTime ReadMissedCheckedUntil(const QString& qxMentesIni);
void WriteMissedCheckedUntil(const QString& qxMentesIni, TDateTime value);
