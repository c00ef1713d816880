#include "support/Retention.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "support/BackupNames.h"
#include "support/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QString ListPath(const QString& folder) { return IncludeTrailingPathDelimiter(folder) + kAutomaticArchiveList; }

QStringList ReadList(const QString& folder)
{
    QByteArray content;
    if (!ReadWholeFile(ListPath(folder), content))
        return {};
    QStringList names;
    for (const QByteArray& line : content.split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

void WriteList(const QString& folder, const QStringList& names)
{
    QByteArray content;
    for (const QString& name : names)
        content += name.toUtf8() + '\n';
    WriteFileAtomic(ListPath(folder), content);
}

// A name of the list that stands for an archive of this folder: a bare "QX*.zip" name
// (never a path that would lead elsewhere) of a file that is there.
bool IsListedArchive(const QString& folder, const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || !name.startsWith(QStringLiteral("QX"), Qt::CaseInsensitive) ||
        !name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return false;
    return QFileInfo(IncludeTrailingPathDelimiter(folder) + name).isFile();
}

}  // namespace

void RecordAutomaticArchive(const QString& folder, const QString& archiveName)
{
    QStringList names;
    for (const QString& name : ReadList(folder)) {
        if (IsListedArchive(folder, name) && name != archiveName)
            names << name;
    }
    names << archiveName;
    WriteList(folder, names);
}

QStringList AutomaticArchives(const QString& folder)
{
    struct TArchive {
        QString name;
        TDateTime stamp;
        QDateTime modified;
    };
    std::vector<TArchive> archives;
    for (const QString& name : ReadList(folder)) {
        if (!IsListedArchive(folder, name))
            continue;
        try {
            archives.push_back({name, BackupDateFromName(name), QFileInfo(IncludeTrailingPathDelimiter(folder) + name).lastModified()});
        } catch (const EConvertError&) {
            // No stamp, no age: such a file is never taken for an old one.
        }
    }
    std::stable_sort(archives.begin(), archives.end(), [](const TArchive& a, const TArchive& b) {
        if (a.stamp != b.stamp)
            return a.stamp < b.stamp;
        return a.modified < b.modified;
    });
    QStringList names;
    for (const TArchive& archive : archives)
        names << archive.name;
    return names;
}

TPruneResult PruneAutomaticArchives(const QString& folder, int keep)
{
    TPruneResult result;
    if (keep <= 0)
        return result;
    QStringList archives = AutomaticArchives(folder);
    const qsizetype excess = archives.size() - keep;
    if (excess <= 0)
        return result;
    QStringList left = archives.mid(excess);
    for (const QString& name : archives.mid(0, excess)) {
        const QString path = IncludeTrailingPathDelimiter(folder) + name;
        if (QFile::remove(path)) {
            result.deleted << path;
        } else {
            result.failed << path;
            left.prepend(name);
        }
    }
    WriteList(folder, left);
    return result;
}
