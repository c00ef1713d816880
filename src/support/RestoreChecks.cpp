/*
 * Holds the checks made before a restore may start and the private folder an archive is unpacked
 * into. The checks refuse by throwing ERestoreRefused and report system or archive failures as
 * EInOutError. TUnpackFolder creates its folder beside the target and hands it to the databases'
 * group when those files belong to another user. ShareWithServer is then called on the unpacked
 * files before the server reads them, and the folder goes with the object.
 */
#include "support/RestoreChecks.h"

#include "platform/Zip.h"
#include "platform/firebird/BackupHeader.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "support/RunJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// A name without either separator is returned whole, since both searches give -1.
QString BareName(const QString& entryName)
{
    return entryName.mid(std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\')) + 1);
}

}  // namespace

// The colon counts too, so "srv:C:\data\X.FDB" gives "X.FDB" and "srv:/data/x.fdb" gives "x.fdb".
QString SourceFileName(const QString& path)
{
    return path.mid(std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')}) + 1);
}

void CheckBackupSource(const QString& backupFile, const QString& databaseFileName)
{
    const std::optional<QString> source = BackupFileSourceDatabase(backupFile);
    if (!source) {
        throw ERestoreRefused(QStringLiteral("A(z) %1 fájl nem olvasható adatbázismentésként, így nem derül ki, melyik "
                                             "adatbázisról készült. A(z) %2 adatbázis nem állítható vissza belőle.")
                                  .arg(backupFile, databaseFileName));
    }
    const QString sourceName = SourceFileName(*source);
    // Only the file names are compared, without regard to case; the folder and the server the
    // backup came from do not matter.
    if (sourceName.compare(SourceFileName(databaseFileName), Qt::CaseInsensitive) != 0) {
        throw ERestoreRefused(QStringLiteral("A(z) %1 mentés nem a(z) %2 adatbázisról készült, hanem erről: %3.\r"
                                             "Egy másik adatbázis mentése nem kerülhet a(z) %2 helyére.")
                                  .arg(backupFile, SourceFileName(databaseFileName), *source));
    }
}

void CheckDistinctDatabases(const QStringList& entries)
{
    QStringList databases;
    QStringList backups;
    for (const QString& entry : entries) {
        // Any entry with ".gbk" anywhere in its name, in any case, is a candidate; names that give
        // no database are ignored.
        if (!entry.contains(QStringLiteral(".gbk"), Qt::CaseInsensitive))
            continue;
        const QString database = DatabaseNameFromBackupFile(BareName(entry));
        if (database.isEmpty())
            continue;
        // databases and backups grow together, so index i in one names the entry at index i in the
        // other.
        for (qsizetype i = 0; i < databases.size(); ++i) {
            if (databases.at(i).compare(database, Qt::CaseInsensitive) == 0) {
                throw ERestoreRefused(QStringLiteral("A mentésben a(z) %1 adatbázisnak két mentése is van: %2 és %3.\r"
                                                     "Nem dönthető el, melyik a valódi, ezért a visszaállítás nem indul el.")
                                          .arg(database.toLower(), backups.at(i), entry));
            }
        }
        databases << database;
        backups << entry;
    }
}

qint64 EstimateRestoredSize(qint64 backupBytes)
{
    // A negative size counts as zero; the scaled size is rounded up before the fixed reserve is
    // added.
    return static_cast<qint64>(std::ceil(static_cast<double>(std::max<qint64>(backupBytes, 0)) * kRestoreSizeFactor)) +
           kRestoreSizeReserve;
}

qint64 EstimateMaintenanceRoom(qint64 databaseBytes)
{
    // Room for two copies of the database plus the same reserve.
    return 2 * std::max<qint64>(databaseBytes, 0) + kRestoreSizeReserve;
}

qint64 ArchiveEntriesSize(const QString& archivePath, const QString& mask)
{
    try {
        // The entries the unpacking would write, matched as it matches them.
        const QStringList wanted = ZipListEntries(archivePath, mask);
        qint64 total = 0;
        for (const TZipEntryInfo& entry : ZipEntryInfos(archivePath)) {
            // Sizes come from ZipEntryInfos, but only for the names the mask selects through
            // ZipListEntries.
            if (wanted.contains(entry.name))
                total += entry.size;
        }
        return total;
    } catch (const EZipError& error) {
        // Archive errors become the I/O error that callers handle.
        throw EInOutError(QStringLiteral("A(z) %1 archívum nem olvasható: %2").arg(archivePath, error.Message()));
    }
}

QString SizeText(qint64 bytes)
{
    constexpr double kKilo = 1024.0;
    const double value = static_cast<double>(bytes);
    // Units are powers of 1024. Gigabytes keep one decimal with a decimal comma, the others are
    // rounded: 1 610 612 736 gives "1,5 GB", 1536 gives "2 kB", and 1 048 575 still gives "1024
    // kB".
    if (value >= kKilo * kKilo * kKilo)
        return QString::number(value / (kKilo * kKilo * kKilo), 'f', 1).replace(u'.', u',') + QStringLiteral(" GB");
    if (value >= kKilo * kKilo)
        return QString::number(std::llround(value / (kKilo * kKilo))) + QStringLiteral(" MB");
    if (value >= kKilo)
        return QString::number(std::llround(value / kKilo)) + QStringLiteral(" kB");
    return QString::number(bytes) + QStringLiteral(" bájt");
}

void CheckRoomForRestore(const QString& folder, qint64 bytesNeeded)
{
    struct statvfs info = {};
    int result = 0;
    // statvfs is retried while a signal interrupts it.
    do {
        result = ::statvfs(Native(folder).constData(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw EInOutError(QStringLiteral("A(z) %1 könyvtár szabad helye nem állapítható meg: %2").arg(folder, SystemReason(errno)));
    // f_bavail: what an ordinary user may still write; the server is one.
    const auto available = static_cast<qint64>(std::min<unsigned long long>(
        static_cast<unsigned long long>(info.f_bavail) * info.f_frsize, static_cast<unsigned long long>(std::numeric_limits<qint64>::max())));
    if (available < bytesNeeded) {
        throw ERestoreRefused(QStringLiteral("Nincs elég hely a visszaállításhoz a(z) %1 könyvtár lemezén: kb. %2 kellene, "
                                             "de csak %3 szabad.\rSzabadítson fel helyet, majd indítsa újra a visszaállítást. "
                                             "Az adatbázisokhoz a program nem nyúlt.")
                                  .arg(folder, SizeText(bytesNeeded), SizeText(available)));
    }
}

// ---- The private unpacking folder ----------------------------------------------------

TUnpackFolder::TUnpackFolder(const QString& beside, const QString& databaseFile)
{
    // mkdtemp fills in the six X's in place, so afterwards pattern holds the real folder name.
    QByteArray pattern = Native(IncludeTrailingPathDelimiter(beside) + kUnpackFolderPrefix + QStringLiteral("XXXXXX"));
    // mkdtemp makes a new folder of mode 0700, never one that is there.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw EInOutError(QStringLiteral("Az ideiglenes könyvtár nem hozható létre itt: %1 (%2)").arg(beside, SystemReason(errno)));
    const QString path = QFile::decodeName(pattern);
    m_path = path + u'/';

    struct stat owner = {};
    // If the database cannot be stat'ed or is ours, the folder stays at mode 0700 and unshared.
    if (::stat(Native(databaseFile).constData(), &owner) != 0 || owner.st_uid == ::geteuid())
        return;  // the databases are ours: so is everything the server reads here
    // The server runs as another user: it reads through the databases' group.
    if (::chown(pattern.constData(), static_cast<uid_t>(-1), owner.st_gid) != 0 ||
        ::chmod(pattern.constData(), S_ISGID | S_IRWXU | S_IRGRP | S_IXGRP) != 0) {
        // errno is saved before the removal can change it. The folder is removed here because the
        // destructor does not run for a constructor that throws.
        const int error = errno;
        QDir(path).removeRecursively();
        m_path.clear();
        throw EInOutError(QStringLiteral("Az ideiglenes könyvtár nem tehető olvashatóvá az adatbázis-kiszolgáló számára: %1 (%2)")
                              .arg(path, SystemReason(error)));
    }
    // The mode 2750 set above makes files created inside take the folder's group on Linux;
    // ShareWithServer still sets that group on each file and narrows it to 0640.
    m_shared = true;
}

TUnpackFolder::~TUnpackFolder()
{
    // Errors are ignored here; Remove is the variant that reports them.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

void TUnpackFolder::ShareWithServer(const QStringList& files) const
{
    // There is nothing to do when the databases belong to our own user.
    if (!m_shared)
        return;
    struct stat folder = {};
    if (::stat(Native(m_path).constData(), &folder) != 0)
        throw EInOutError(QStringLiteral("Az ideiglenes könyvtár nem érhető el: %1 (%2)").arg(m_path, SystemReason(errno)));
    // Each file gets the folder's group and mode 0640. The first failure throws, leaving the
    // earlier files already changed.
    for (const QString& file : files) {
        if (::chown(Native(file).constData(), static_cast<uid_t>(-1), folder.st_gid) != 0 ||
            ::chmod(Native(file).constData(), S_IRUSR | S_IWUSR | S_IRGRP) != 0)
            throw EInOutError(QStringLiteral("A(z) %1 fájl nem tehető olvashatóvá az adatbázis-kiszolgáló számára (%2)")
                                  .arg(file, SystemReason(errno)));
    }
}

void TUnpackFolder::Remove()
{
    if (m_path.isEmpty())
        return;
    QDir(m_path).removeRecursively();
    // The existence check catches a partial removal. In that case m_path is kept, so the
    // destructor tries again; on success it is cleared, so the destructor does nothing.
    if (QFileInfo::exists(m_path))
        throw EInOutError(QStringLiteral("Az ideiglenes könyvtár nem törölhető: ") + m_path);
    m_path.clear();
}
