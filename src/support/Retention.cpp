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

QString ListPath(const QString& folder, const QString& listName) { return IncludeTrailingPathDelimiter(folder) + listName; }

QStringList ReadList(const QString& folder, const QString& listName)
{
    QByteArray content;
    if (!ReadWholeFile(ListPath(folder, listName), content))
        return {};
    QStringList names;
    for (const QByteArray& line : content.split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

void WriteList(const QString& folder, const QString& listName, const QStringList& names)
{
    QByteArray content;
    for (const QString& name : names)
        content += name.toUtf8() + '\n';
    WriteFileAtomic(ListPath(folder, listName), content);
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

void RecordAutomaticArchive(const QString& folder, const QString& archiveName, const QString& listName)
{
    QStringList names;
    for (const QString& name : ReadList(folder, listName)) {
        if (IsListedArchive(folder, name) && name != archiveName)
            names << name;
    }
    names << archiveName;
    WriteList(folder, listName, names);
}

QStringList AutomaticArchives(const QString& folder, const QString& listName)
{
    struct TArchive {
        QString name;
        TDateTime stamp;
        QDateTime modified;
    };
    std::vector<TArchive> archives;
    for (const QString& name : ReadList(folder, listName)) {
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

TPruneResult PruneAutomaticArchives(const QString& folder, int keep, const QString& listName)
{
    TPruneResult result;
    if (keep <= 0)
        return result;
    const QStringList archives = AutomaticArchives(folder, listName);
    const qsizetype excess = archives.size() - keep;
    if (excess <= 0)
        return result;
    // A failed archive may hold what a good one lacks, but it is no backup to count on:
    // the newest good one stays, however many failed ones came after it.
    qsizetype newestPassed = -1;
    for (qsizetype i = archives.size() - 1; i >= 0 && newestPassed < 0; --i) {
        if (!IsFailedArchiveName(archives.at(i)))
            newestPassed = i;
    }
    QStringList left;
    for (qsizetype i = 0; i < archives.size(); ++i) {
        const QString& name = archives.at(i);
        if (i >= excess || i == newestPassed) {
            left << name;
            continue;
        }
        const QString path = IncludeTrailingPathDelimiter(folder) + name;
        if (QFile::remove(path)) {
            result.deleted << path;
        } else {
            result.failed << path;
            left << name;
        }
    }
    WriteList(folder, listName, left);
    return result;
}
