#pragma once
// What a backup file's first bytes tell of the database it was made from: its page
// size, so that a restore can keep pages at least that large (a database restored into
// smaller pages can lose indices whose keys no longer fit), and its path as the backup
// service was given it, so that a restore can refuse a backup of another database.
//
// The file begins with two records of attributes, each attribute a tag byte, a length
// byte and the value, a zero tag ending the record: the backup header (record type 0:
// the backup format, attribute 7 the database's name, the date) and the database record (type 14),
// whose attribute 5 is the page size, a 4-byte little-endian number. The header writes
// a name longer than 255 bytes whole, with only the low byte of its length.

#include <QByteArray>
#include <QString>
#include <optional>

// How much of a backup file the reader looks at.
inline constexpr qsizetype kBackupHeadBytes = 65536;

// The page size held by the first bytes of a backup file; nothing when they are not a
// backup header this reader knows, or hold no sensible page size.
std::optional<int> BackupPageSize(const QByteArray& head);

// The same for a file of this machine; nothing when it cannot be read.
std::optional<int> BackupFilePageSize(const QString& path);

// A page size a database can have: a power of two from 1024 to 65536.
bool IsPageSize(qint64 value);

// The source database's path held by the header (for example "/srv/data/tarlom.gdb",
// or "D:\DATA\TARLOM.GDB" from a Windows server); nothing when the bytes are not a
// backup header this reader knows, or it names no database.
std::optional<QString> BackupSourceDatabase(const QByteArray& head);

// The same for a file of this machine; nothing when it cannot be read.
std::optional<QString> BackupFileSourceDatabase(const QString& path);
