#include "support/Paths.h"

#include <QSysInfo>
#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// The database path that decides the delimiters: published by whoever reads the
// configuration, read by any thread.
std::mutex g_databasePathMutex;
QString g_databasePath;

QString WindowsDelimiters() { return QStringLiteral("\\:/"); }

QString OSDelimiters()
{
    return GetOSKind() == osLinux ? QStringLiteral("/") : WindowsDelimiters();
}

// The split of a database path into its server part and the path on the server.
struct TDatabasePathParts {
    QString server;
    QString local;
    bool posix = false;
};

TDatabasePathParts SplitDatabasePath(const QString& path)
{
    const qsizetype drive = path.indexOf(QLatin1String(":\\"));
    const qsizetype posix = path.startsWith(QLatin1Char('/')) ? -1 : path.indexOf(QLatin1String(":/"));
    const bool isPosix = path.startsWith(QLatin1Char('/')) || (posix >= 0 && (drive < 0 || posix < drive));
    if (isPosix) {
        if (posix < 0)
            return {QString(), path, true};
        return {path.left(posix), path.mid(posix + 1), true};
    }
    if (drive < 0)
        return {};
    // With p the position (from 1) of the first ":\": the server part is the first p - 3
    // characters, the path on the server runs from the drive letter at p - 1.
    const qsizetype p = drive + 1;
    return {p <= 3 ? QString() : path.left(p - 3), path.mid(std::max<qsizetype>(p - 2, 0))};
}

}  // namespace

int FindLastDelimiter(const QString& delimiters, const QString& s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (!c.isNull() && delimiters.contains(c))
            return static_cast<int>(i + 1);
    }
    return 0;
}

QString ExtractFolder(const QString& path)
{
    return path.left(FindLastDelimiter(WindowsDelimiters(), path));
}

QString ExtractFolderOS(const QString& path)
{
    return path.left(FindLastDelimiter(OSDelimiters(), path));
}

QString ExtractFileNameOS(const QString& path)
{
    return path.mid(FindLastDelimiter(OSDelimiters(), path));
}

QString ExtractServerName(const QString& databasePath)
{
    return SplitDatabasePath(databasePath).server;
}

QString ExtractLocalPath(const QString& databasePath)
{
    return SplitDatabasePath(databasePath).local;
}

QString ServerHostWithoutPort(const QString& serverName)
{
    const qsizetype slash = serverName.indexOf(QLatin1Char('/'));
    return slash < 0 ? serverName : serverName.left(slash);
}

TOSKind GetOSKind()
{
    QString path;
    {
        const std::lock_guard lock(g_databasePathMutex);
        path = g_databasePath;
    }
    return OSKindForDatabasePath(path);
}

TOSKind OSKindForDatabasePath(const QString& databasePath)
{
    // A database path without a drive letter lies on a Linux server.
    const TDatabasePathParts parts = SplitDatabasePath(databasePath);
    const qsizetype colon = parts.local.indexOf(QLatin1Char(':'));
    if (parts.posix || parts.local.isEmpty() || colon < 0 || colon + 1 >= parts.local.size()
        || parts.local[colon + 1] != QLatin1Char('\\'))
        return osLinux;
    // A drive-letter path names a Windows server. The program itself runs on Linux, so
    // there is no Windows version of this machine to tell the families apart; every
    // Windows server we meet is of the NT family from Vista on.
    return osWinVista;
}

QString GetOSName()
{
    return QSysInfo::prettyProductName();
}

void PublishDatabasePath(const QString& databasePath)
{
    const std::lock_guard lock(g_databasePathMutex);
    g_databasePath = databasePath;
}

QString IncludeTrailingPathDelimiter(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}
