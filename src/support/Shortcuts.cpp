#include "support/Shortcuts.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString PlaceFolder(TShortcutPlace place)
{
    switch (place) {
    case spDesktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case spStartup: {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        return config + QStringLiteral("/autostart");
    }
    case spStartMenu:
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    }
    return QString();
}

// Desktop entry values escape backslashes; Exec also quotes arguments with blanks.
QString QuoteExec(const QString& path)
{
    QString quoted = path;
    for (const char* special : {"\\", "\"", "`", "$"})
        quoted.replace(QString::fromLatin1(special), QStringLiteral("\\") + QString::fromLatin1(special));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString ShortcutFileName(TShortcutPlace place, const QString& name, const QString& subFolder)
{
    QString folder = PlaceFolder(place);
    if (!subFolder.isEmpty())
        folder += QLatin1Char('/') + subFolder;
    return folder + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool CreateShortcut(const QString& target, TShortcutPlace place, const QString& name, const QString& subFolder)
{
    const QString file = ShortcutFileName(place, name, subFolder);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    const QString workDir = QFileInfo(target).absolutePath();
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nPath=%3\nTerminal=false\n")
                              .arg(name, QuoteExec(target), workDir);
    try {
        WriteFileAtomic(file, entry.toUtf8());
    } catch (const Exception&) {
        return false;
    }
    return true;
}

void DeleteShortcut(const QString&, TShortcutPlace place, const QString& name, const QString& subFolder)
{
    const QString file = ShortcutFileName(place, name, subFolder);
    QFile::remove(file);
    if (!subFolder.isEmpty())
        QDir().rmdir(QFileInfo(file).absolutePath());
}

bool ShortcutExists(const QString&, TShortcutPlace place, const QString& name, const QString& subFolder)
{
    return QFileInfo::exists(ShortcutFileName(place, name, subFolder));
}
