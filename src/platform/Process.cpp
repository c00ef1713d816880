#include "platform/Process.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace {

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// The boot id changes with every start of the machine; clock ticks count from it.
QString BootId()
{
    return QString::fromLatin1(ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
}

}  // namespace

TProcessIdentity CurrentProcess()
{
    const qint64 pid = ::getpid();
    return TProcessIdentity{pid, ProcessStartMark(pid)};
}

QString ProcessStartMark(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (name) state ppid …": the name may hold blanks and parentheses, so the
    // fields are counted from its last ")". The start time is field 22; after the name
    // come fields 3 onwards.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr qsizetype kStartField = 22 - 3;
    if (fields.size() <= kStartField)
        return {};
    bool ok = false;
    const qulonglong ticks = fields.at(kStartField).toULongLong(&ok);
    const QString boot = BootId();
    if (!ok || boot.isEmpty())
        return {};
    return boot + QLatin1Char('/') + QString::number(ticks);
}

bool ProcessRunning(const TProcessIdentity& process)
{
    if (process.pid <= 0 || process.pid > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM: it runs, as another user.
    if (::kill(static_cast<pid_t>(process.pid), 0) != 0 && errno != EPERM)
        return false;
    if (process.startMark.isEmpty())
        return true;
    return ProcessStartMark(process.pid) == process.startMark;
}
