#include "wizard/core/SafetyCopies.h"

#include "platform/Exceptions.h"
#include "support/BackupNames.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

constexpr int kMaxSets = 100;
constexpr qint64 kCopyChunk = 1 << 20;

std::filesystem::path FsPath(const QString& path)
{
    return QFileInfo(path).filesystemAbsoluteFilePath();
}

// Copies source into a new file; removes what it wrote when it fails.
void CopyInto(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("A(z) %1 nem olvasható: %2").arg(source, in.errorString()));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EInOutError(QStringLiteral("A(z) %1 nem hozható létre: %2").arg(target, out.errorString()));
    const auto fail = [&](const QString& why) {
        out.close();
        QFile::remove(target);
        throw EInOutError(why);
    };
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(kCopyChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            fail(QStringLiteral("A(z) %1 nem olvasható: %2").arg(source, in.errorString()));
        if (out.write(chunk) != chunk.size())
            fail(QStringLiteral("A(z) %1 nem írható: %2").arg(target, out.errorString()));
    }
    if (!out.flush())
        fail(QStringLiteral("A(z) %1 nem írható: %2").arg(target, out.errorString()));
    out.close();
    if (out.error() != QFileDevice::NoError)
        fail(QStringLiteral("A(z) %1 nem írható: %2").arg(target, out.errorString()));
}

}  // namespace

QString SafetyCopyPrefix(TDateTime now, const QString& productVersion)
{
    return QStringLiteral("OLD_") + MakeBackupBaseName(now, productVersion);
}

QString SafetyCopyName(const QString& prefix, int set, const QString& fileName)
{
    if (set <= 1)
        return prefix + QLatin1Char('-') + fileName;
    return prefix + QLatin1Char('-') + QString::number(set) + QLatin1Char('-') + fileName;
}

int FreeSafetySet(const QString& prefix, const QList<TSafetyFile>& files, const std::function<bool(const QString& path)>& taken)
{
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
    return info.exists() || info.isSymLink();
}

void CopyToNewFile(const QString& source, const QString& target)
{
    if (LocalPathTaken(target))
        throw EInOutError(QStringLiteral("A(z) %1 már létezik.").arg(target));
    const QString part = target + QStringLiteral(".part");
    // A piece left by a copy that was cut off belongs to nobody.
    if (QFileInfo(part).isFile())
        QFile::remove(part);
    CopyInto(source, part);
    if (LocalPathTaken(target)) {
        QFile::remove(part);
        throw EInOutError(QStringLiteral("A(z) %1 már létezik.").arg(target));
    }
    try {
        RenameOver(part, target);
    } catch (const EInOutError&) {
        QFile::remove(part);
        throw;
    }
}

void PutCopyInPlace(const QString& copy, const QString& target)
{
    const QString staging = target + QStringLiteral(".qxrestore");
    if (QFileInfo(staging).isFile())
        QFile::remove(staging);
    CopyInto(copy, staging);
    try {
        RenameOver(staging, target);
    } catch (const EInOutError&) {
        QFile::remove(staging);
        throw;
    }
}

void RenameOver(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(FsPath(from), FsPath(to), error);
    if (error)
        throw EInOutError(QStringLiteral("A(z) %1 nem nevezhető át %2 névre: %3").arg(from, to, QString::fromStdString(error.message())));
}
