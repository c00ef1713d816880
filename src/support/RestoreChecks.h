#pragma once
// What a restore checks before it shuts anything down, and where it unpacks: each
// check throws ERestoreRefused with a Hungarian message for the operator, and the run
// stops with every database as it was.

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>

class ERestoreRefused : public Exception {
public:
    using Exception::Exception;
};

// The backup file (a file of this machine) must have been made from a database of the
// same file name as the one it would replace: its header names the source database's
// path (drive-letter or POSIX form), whose file name is compared without regard to
// case. Throws ERestoreRefused naming both, or when the header cannot be read (such a
// file is no backup the restore could use).
void CheckBackupSource(const QString& backupFile, const QString& databaseFileName);

// The file name part of a path of either form ("D:\DATA\TARLOM.GDB" -> "TARLOM.GDB").
QString SourceFileName(const QString& path);

// Throws ERestoreRefused when two of the entries (backup file names or paths; only
// those that contain ".gbk" count) stand for the same database: which one would be
// restored cannot be told. The message names the database and both entries.
void CheckDistinctDatabases(const QStringList& entries);

// Bytes the restore of a backup file of backupBytes may need on the database's disk.
// A backup holds the rows and only the definitions of the indices; the restored
// database holds the rows in pages (with room left in each for later versions of its
// rows) and every index built anew. Measured here on invoice lines with three indices,
// the database took 1.47 times its backup; twice the backup leaves room for databases
// with more indices than that. The fixed part covers the pages every database has and
// the last pages the engine allocates ahead.
inline constexpr double kRestoreSizeFactor = 2.0;
inline constexpr qint64 kRestoreSizeReserve = 16 * 1024 * 1024;
qint64 EstimateRestoredSize(qint64 backupBytes);

// Bytes a maintenance of a database file of databaseBytes may need beside it: its
// backup (never larger than the database: it leaves out the free space and the
// indices) and its restore (no larger than the database it rebuilds, which held the same
// rows and indices), with the same reserve.
qint64 EstimateMaintenanceRoom(qint64 databaseBytes);

// The uncompressed size of an archive's entries whose names match the mask ("*.gbk",
// case-insensitive): what unpacking them writes. Throws EInOutError when the archive
// cannot be read.
qint64 ArchiveEntriesSize(const QString& archivePath, const QString& mask);

// Throws ERestoreRefused when the file system of folder has less room than bytesNeeded
// for this process (what is kept for the administrator does not count), with both sizes
// in the message; EInOutError when the folder cannot be looked at.
void CheckRoomForRestore(const QString& folder, qint64 bytesNeeded);

// "1,5 GB", "820 MB", "12 kB": a size for a message.
QString SizeText(qint64 bytes);

// A private folder for unpacking an archive: made new (never an existing folder, so no
// file of the operator's is ever written over), named kUnpackFolderPrefix + a random
// part, in `beside`, which is the databases' folder. There, not in the system's
// temporary folder: the database server reads the unpacked backup files, and a server
// that runs as its own user may have a temporary folder of its own (a service with a
// private /tmp) where ours cannot be seen, while the databases' folder it always
// reaches; and the room the restore needs is then counted on one disk. Never the
// program folder, which holds the operator's files.
//
// Mode 0700 (no one else may read the backups) when this process runs as the owner of
// the databases (the embedded engine, or a server running as this user). Otherwise the
// server must read what is in it: the folder takes the databases' group, readable and
// searchable by that group alone (02750: files made in it take its group), and
// ShareWithServer makes the unpacked files group-readable. Never readable by others.
// The folder and what is in it go when the object does, unless Keep() was called.
class TUnpackFolder {
public:
    // databaseFile: a database (or the folder) whose owner and group the server has.
    // Throws EInOutError.
    TUnpackFolder(const QString& beside, const QString& databaseFile);
    ~TUnpackFolder();
    TUnpackFolder(const TUnpackFolder&) = delete;
    TUnpackFolder& operator=(const TUnpackFolder&) = delete;

    // With its trailing "/".
    QString Path() const { return m_path; }
    // Gives the unpacked files the folder's group and group read access when the
    // server needs it. Throws EInOutError.
    void ShareWithServer(const QStringList& files) const;
    // Removes the folder and everything in it; throws EInOutError when something stays.
    void Remove();
    // Leaves it for someone else to remove (the run's journal names it).
    void Keep() { m_path.clear(); }

private:
    QString m_path;
    bool m_shared = false;
};
