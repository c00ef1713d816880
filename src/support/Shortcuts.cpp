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

// A value of the desktop entry's string type: backslashes and line breaks escaped, a
// leading blank written as "\s" so that it is kept.
QString EscapeValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar ch = value[i];
        if (ch == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (ch == u'\n')
            escaped += QStringLiteral("\\n");
        else if (ch == u'\t')
            escaped += QStringLiteral("\\t");
        else if (ch == u'\r')
            escaped += QStringLiteral("\\r");
        else if (ch == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += ch;
    }
    return escaped;
}

// The Exec value that starts the program without arguments: the path as one quoted
// argument, in which '"', '`', '$' and '\' carry a backslash and '%' is doubled (it
// would start a field code); the whole is then escaped as a string value, as the
// desktop unescapes it before it splits the arguments.
QString ExecValue(const QString& program)
{
    QString quoted;
    quoted.reserve(program.size() + 8);
    for (const QChar ch : program) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted += u'\\';
        if (ch == u'%')
            quoted += u'%';
        quoted += ch;
    }
    return EscapeValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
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
                              .arg(EscapeValue(name), ExecValue(target), EscapeValue(workDir));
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
