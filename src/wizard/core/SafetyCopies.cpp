/*
 * Builds the names of safety copies and finds a set number under which none of them is taken, then
 * copies, puts back and renames files through the durable file helpers. FreeSafetySet asks a
 * caller-supplied test about each candidate path, so one search serves both local paths and paths
 * only the server can see.
 */
#include "wizard/core/SafetyCopies.h"

#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "support/BackupNames.h"

#include <QFileInfo>


namespace {

constexpr int kMaxSets = 100;

}  // namespace

QString SafetyCopyPrefix(TDateTime now, const QString& productVersion)
{
    return QStringLiteral("OLD_") + MakeBackupBaseName(now, productVersion);
}

QString SafetyCopyName(const QString& prefix, int set, const QString& fileName)
{
    // Set 1 carries no number, and neither does any lower set: set 1 of "a.gdb" is prefix +
    // "-a.gdb", and set 3 is prefix + "-3-a.gdb".
    if (set <= 1)
        return prefix + QLatin1Char('-') + fileName;
    return prefix + QLatin1Char('-') + QString::number(set) + QLatin1Char('-') + fileName;
}

int FreeSafetySet(const QString& prefix, const QList<TSafetyFile>& files, const std::function<bool(const QString& path)>& taken)
{
    // A set counts as free only when every file's name in it is free, so all files of a run share
    // one number. With no files, set 1 is returned.
    for (int set = 1; set <= kMaxSets; ++set) {
        bool free = true;
        for (const TSafetyFile& file : files) {
            if (taken(file.folder + SafetyCopyName(prefix, set, file.fileName))) {
                free = false;
                break;
            }
        }
        if (free)
            return set;
    }
    throw EInOutError(QStringLiteral("Nincs szabad név a biztonsági másolatoknak (%1-…).").arg(prefix));
}

bool LocalPathTaken(const QString& path)
{
    const QFileInfo info(path);
    // isSymLink catches a dangling link, for which exists() follows the link and reports false.
    return info.exists() || info.isSymLink();
}

void CopyToNewFile(const QString& source, const QString& target)
{
    if (LocalPathTaken(target))
        throw EInOutError(QStringLiteral("A(z) %1 már létezik.").arg(target));
    // Written whole under a temporary name, on disk before it takes its name, with the
    // database's own permissions: a safety copy is never half, empty or world-readable.
    CopyFileDurably(source, target, false, TFilePermissions{source, std::nullopt});
}

void PutCopyInPlace(const QString& copy, const QString& target)
{
    // The new file takes the permissions of the file it replaces; when there is none, it takes
    // those of the copy.
    const QString like = QFileInfo(target).isFile() ? target : copy;
    CopyFileDurably(copy, target, true, TFilePermissions{like, std::nullopt});
}

void RenameOver(const QString& from, const QString& to)
{
    RenameDurably(from, to, true);
}
