#pragma once
// What the restore and maintenance tests share: an installation of the product with
// real databases, backups made by the server from a known state, and readers of what a
// database holds afterwards. Window-free; the tests open the window themselves.

#include "support/Msg.h"
#include "wizard/core/QXEngine.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace RestoreKit {

// The stamp of every backup made under the tests' fixed clock (17 May 2024 14:30) and
// product version 5.10.12.3.
inline const QString kStamp = QStringLiteral("QX2405171430v5_10_12");

// The question before every restore.
inline const QString kRestoreConfirm =
    QStringLiteral("Az adatbázis visszaállítása során a jelenlegi adatbázis adatai elvesznek.\rFolytatja a műveletet?");

// "QX2405171430v5_10_12-scan.gbk" for "scan.gdb".
QString BackupFileName(const QString& database, const QString& stamp = kStamp);

// The row written into every current database after its backup was made: a restore of
// that backup takes it away.
inline constexpr int kLaterPartnerId = 9;

// An installation of the product: a program folder with "Tarlom.ini", a network folder
// with the product's files, a data folder for the databases.
struct Installation {
    QTemporaryDir root;
    QString program, network, data;

    Installation();
    // databasePath: the main database's connection path; empty for the bare path of the
    // data folder (this machine is the database server).
    void Configure(const QString& databasePath = QString());
    // Copies template databases into the data folder and writes the later row into each.
    void CopyDatabases(const QString& templates, const QStringList& names, const QString& connectionPrefix = QString());
    QString ServerIni() const { return network + QStringLiteral("TarlomServer.ini"); }
    QString BackupLog() const { return network + QStringLiteral("Backup.log"); }
    QString Backups() const { return program + QStringLiteral("mentések/"); }
};

// The installation of a program folder as the program finds it at start, started as
// the product starts it (user 42, product version 5.10.12.3), with a backup name: the
// value snapshot an operation starts from.
TRunSettings Discover(const QString& programDir);

// The state a backup is made of: the product's tables with their rows and registered
// clients in all three user tables (two invoicing, one Tormel, one filing client of
// another machine).
QStringList UserRows();

// Has the private server (TCP), or another one ("127.0.0.1/PORT"), back up the database
// at a path on its disk into backupFile.
void BackUp(const QString& serverPath, const QString& backupFile, const QString& server = QString());

// Has the server bring the database at a path on its disk online (a safety copy is a
// copy of a database shut down for the restore).
void BringOnline(const QString& serverPath, const QString& server = QString());

// Has the server restore a backup file into a database file (to look into it, or to
// make one with another page size; 0: the service's own).
void RestoreInto(const QString& backupFile, const QString& serverPath, const QString& server = QString(), int pageSize = 0);
// MON$PAGE_SIZE of a database.
int PageSize(const QString& connectionPath);

// Rows of the partner table, and of the three user tables together.
qint64 PartnerCount(const QString& connectionPath);
qint64 UserRowCount(const QString& connectionPath);
// Whether the later row is there (the database was not restored).
bool HasLaterRow(const QString& connectionPath);
// MON$SHUTDOWN_MODE as the administrator sees it; -1 when the database does not open.
int ShutdownMode(const QString& connectionPath);

// When the database file was made (MON$CREATION_DATE, in milliseconds): a restore makes
// it anew.
qint64 CreationStamp(const QString& connectionPath);

// The ".gbk" files of a folder, by name; "OLD_QX*" files likewise.
QStringList BackupFilesIn(const QString& folder);
// Packs files into an archive under the given entry names (source path, entry name).
void MakeArchive(const QString& archive, const QList<QPair<QString, QString>>& entries);
QStringList SafetyCopiesIn(const QString& folder);

// Writes the first half of a file into another (a truncated backup file).
bool WriteTruncated(const QString& source, const QString& target);

// Overwrites the header page of a database file: the server finds no database there.
bool DamageHeader(const QString& databaseFile);

// The shadow files of a database (RDB$FILES), by shadow number and sequence.
QStringList ShadowFiles(const QString& connectionPath);

// The server of a state folder (tools/fbserver.sh) killed at once, as a power cut
// would; and started again (on a new port, which it returns; 0 on failure).
void KillServer(const QString& stateDir);
int StartServerAgain(const QString& stateDir);

// A small file system (tmpfs of the given size) mounted over a folder while it lives,
// so that a disk can be full for the database server too. Needs root, as the tests'
// machine runs them; throws when it cannot mount.
class SmallFileSystem {
public:
    SmallFileSystem(QString folder, qint64 bytes, bool readOnly = false);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

private:
    QString m_folder;
};

// While it lives, no file this process writes may grow beyond the limit: a full disk
// for the program's own copies (the server's process is not limited).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    qint64 m_soft = 0;
    qint64 m_hard = 0;
};

// Runs an action before a message box whose text begins with a prefix reaches the
// sink below it (a MsgRecorder), once.
class BeforeBox {
public:
    BeforeBox(QString prefix, std::function<void()> action);
    ~BeforeBox();
    BeforeBox(const BeforeBox&) = delete;
    BeforeBox& operator=(const BeforeBox&) = delete;

private:
    TMsgSink m_previous;
    QString m_prefix;
    std::function<void()> m_action;
};

}  // namespace RestoreKit
