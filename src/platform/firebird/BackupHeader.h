#pragma once
// The page size of the database a backup file was made from, read from the file's
// first bytes, so that a restore can keep pages at least that large: a database
// restored into smaller pages can lose indices whose keys no longer fit.
//
// The file begins with two records of attributes, each attribute a tag byte, a length
// byte and the value, a zero tag ending the record: the backup header (record type 0:
// the backup format, attribute 7 the database's file name, the date) and the database record (type 14),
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

// The path of the database the backup was made of, as the backup service was given it
// ("/srv/data/tarlom.gdb", "D:\DATA\TARLOM.GDB"); nothing when the first bytes are not
// a whole backup header this reader knows (with a sensible page size).
std::optional<QString> BackupSourceDatabase(const QByteArray& head);

// The page size of a file of this machine; nothing when it cannot be read.
std::optional<int> BackupFilePageSize(const QString& path);

// A page size a database can have: a power of two from 1024 to 65536.
bool IsPageSize(qint64 value);
