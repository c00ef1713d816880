/*
 * Reads and writes the restore flag and its owner keys in the server settings file through
 * TIniFile in Cp1250, and turns what it reads into a state and a message for the operator. Setting
 * and clearing both go through WriteOwner, which writes all five keys in one update, so the owner
 * keys always change together with the flag. Clearing writes "False" with an empty owner rather
 * than removing the keys. ReadRestoreFlag decides between Running and Stale from the start stamp,
 * or from the file's time when there is none, and from whether the owning process still runs on
 * this machine; RestoreFlagText phrases that result.
 */
#include "support/RestoreFlag.h"

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/IniFile.h"

#include <QFileInfo>

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Egyeb");
const QString kFlag = QStringLiteral("RESTORE");
const QString kMachine = QStringLiteral("RESTORE_GEP");
const QString kPid = QStringLiteral("RESTORE_PID");
const QString kProcessStart = QStringLiteral("RESTORE_FOLYAMAT");
const QString kStarted = QStringLiteral("RESTORE_KEZDET");
// Seconds resolution; a stored stamp that does not match this exact form reads back as 0.
const QString kStampFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

// A zero time is written as an empty value, which StampOf reads back as 0, so an empty owner
// survives a write and a read unchanged.
QString StampText(TDateTime time)
{
    return time == 0 ? QString() : ToQDateTime(time).toString(kStampFormat);
}

// An empty or unparseable value gives 0, which ReadRestoreFlag takes as "no start time" and then
// judges by the file's modification time.
TDateTime StampOf(const QString& text)
{
    const QDateTime time = QDateTime::fromString(text.trimmed(), kStampFormat);
    return time.isValid() ? FromQDateTime(time) : 0;
}

// All keys are written between BeginUpdate and EndUpdate; a pid of 0 or less is written as an
// empty value, so a cleared owner leaves no number behind.
void WriteOwner(TIniFile& ini, const QString& flag, const TRestoreFlagOwner& owner)
{
    ini.BeginUpdate();
    ini.WriteString(kSection, kFlag, flag);
    ini.WriteString(kSection, kMachine, owner.machine);
    ini.WriteString(kSection, kPid, owner.process.pid > 0 ? QString::number(owner.process.pid) : QString());
    ini.WriteString(kSection, kProcessStart, owner.process.startMark);
    ini.WriteString(kSection, kStarted, StampText(owner.started));
    ini.EndUpdate();
}

// The difference is taken in either direction: with a at 10.0 and b at 11.25 the difference is
// 1.25 > 1.0, so the result is true, and it is equally true for a stamp 1.25 days ahead of now.
bool Older(TDateTime a, TDateTime b)
{
    return std::fabs(a - b) > kRestoreFlagLifetimeDays;
}

}  // namespace

TRestoreFlagOwner ThisRunOwner()
{
    return TRestoreFlagOwner{GetLocalHostName(), CurrentProcess(), Now()};
}

// The isFile check keeps the file from being created; a missing path or a folder gives false.
bool SetRestoreFlag(const QString& serverIniPath, const TRestoreFlagOwner& owner)
{
    if (!QFileInfo(serverIniPath).isFile())
        return false;
    TIniFile ini(serverIniPath, TTextEncoding::Cp1250);
    WriteOwner(ini, QStringLiteral("True"), owner);
    return true;
}

bool ClearRestoreFlag(const QString& serverIniPath)
{
    if (!QFileInfo(serverIniPath).isFile())
        return false;
    TIniFile ini(serverIniPath, TTextEncoding::Cp1250);
    WriteOwner(ini, QStringLiteral("False"), TRestoreFlagOwner{});
    return true;
}

// Only machine (case-insensitive) and pid (as decimal text, the form WriteOwner stores) are
// compared; the start mark is not. A missing file or an unset flag already counts as clear.
bool ClearRestoreFlagOf(const QString& serverIniPath, const QString& machine, qint64 pid)
{
    if (!QFileInfo(serverIniPath).isFile())
        return true;
    TIniFile ini(serverIniPath, TTextEncoding::Cp1250);
    if (!ini.ReadBool(kSection, kFlag, false))
        return true;
    const bool ours = ini.ReadString(kSection, kMachine, QString()).trimmed().compare(machine, Qt::CaseInsensitive) == 0 &&
                      ini.ReadString(kSection, kPid, QString()).trimmed() == QString::number(pid);
    if (!ours)
        return false;
    WriteOwner(ini, QStringLiteral("False"), TRestoreFlagOwner{});
    return true;
}

TRestoreFlag ReadRestoreFlag(const QString& serverIniPath, TDateTime now, const QString& thisMachine)
{
    TRestoreFlag flag;
    if (!QFileInfo(serverIniPath).isFile())
        return flag;
    const TIniFile ini(serverIniPath, TTextEncoding::Cp1250);
    if (!ini.ReadBool(kSection, kFlag, false))
        return flag;
    // From here on the flag counts as Running unless one of the checks below makes it Stale.
    flag.state = TRestoreFlagState::Running;
    flag.owner.machine = ini.ReadString(kSection, kMachine, QString()).trimmed();
    // An empty or non-numeric value gives 0, which RestoreFlagText then leaves out of the message.
    flag.owner.process.pid = ini.ReadString(kSection, kPid, QString()).trimmed().toLongLong();
    flag.owner.process.startMark = ini.ReadString(kSection, kProcessStart, QString()).trimmed();
    flag.owner.started = StampOf(ini.ReadString(kSection, kStarted, QString()));

    if (flag.owner.started == 0) {
        // An older program wrote only "True": the file's own time is all there is.
        const TDateTime written = FromQDateTime(QFileInfo(serverIniPath).lastModified());
        if (Older(written, now)) {
            flag.state = TRestoreFlagState::Stale;
            flag.staleReason = QStringLiteral("a jelzőt több mint egy napja írták");
        }
        return flag;
    }
    // Age is checked first, so an old flag is stale whoever set it. The process check applies only
    // to a flag naming this machine, because only here can it be looked up; an empty machine name
    // never matches.
    if (Older(flag.owner.started, now)) {
        flag.state = TRestoreFlagState::Stale;
        flag.staleReason = QStringLiteral("több mint egy napja állították be");
    } else if (!flag.owner.machine.isEmpty() && flag.owner.machine.compare(thisMachine, Qt::CaseInsensitive) == 0 &&
               !ProcessRunning(flag.owner.process)) {
        flag.state = TRestoreFlagState::Stale;
        flag.staleReason = QStringLiteral("a folyamata már nem fut");
    }
    return flag;
}

QString RestoreFlagText(const TRestoreFlag& flag)
{
    if (flag.state == TRestoreFlagState::Clear)
        return {};
    const QString machine = flag.owner.machine.isEmpty() ? QStringLiteral("egy ismeretlen") : QStringLiteral("a(z) ") + flag.owner.machine;
    const QString process = flag.owner.process.pid > 0 ? QStringLiteral(" (folyamat: %1)").arg(flag.owner.process.pid) : QString();
    QString text = flag.owner.started == 0
                       ? QStringLiteral("%1 gépen visszaállítás vagy karbantartás fut%2.").arg(machine, process)
                       : QStringLiteral("%1 gépen %2 óta visszaállítás vagy karbantartás fut%3.")
                             .arg(machine, StampText(flag.owner.started), process);
    // Capitalises the opening word, so "egy ..." becomes "Egy ..." and "a(z) ..." becomes "A(z)
    // ...".
    text[0] = text[0].toUpper();
    if (flag.state == TRestoreFlagState::Stale) {
        // A stale flag's sentence gets a prefix, so its first letter is lowered again, its closing
        // period is chopped, and the reason is appended with a period of its own.
        text = QStringLiteral("A kiszolgáló beállításai szerint ") + text.left(1).toLower() + text.mid(1);
        text.chop(1);
        text += QStringLiteral(", de ez a jelző elavult: ") + flag.staleReason + QLatin1Char('.');
    }
    return text;
}
