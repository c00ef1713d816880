#pragma once
// Path and operating-system helpers. Database connection paths come in two forms:
//   drive-letter form  [server:]X:\path          (a Windows database server)
//   POSIX form         [server:]/path            (a Linux database server)
// A server part may carry a port: "host/3055".

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

enum TOSKind { osLinux = 0, osWin98 = 1, osWinXP = 2, osWinVista = 3 };

// Position (from 1) of the last character of S that is one of the delimiters; 0 if none.
int FindLastDelimiter(const QString& delimiters, const QString& s);

// Folder with its trailing delimiter ("\", "/" or ":"); empty when there is none.
QString ExtractFolder(const QString& path);
// As ExtractFolder, with the delimiters chosen by GetOSKind: "/" alone for osLinux,
// "\", ":" and "/" otherwise.
QString ExtractFolderOS(const QString& path);
// The text after the last delimiter (same choice as ExtractFolderOS); the whole path
// when there is none.
QString ExtractFileNameOS(const QString& path);

// The server part of a database path ("" for a file of this machine).
QString ExtractServerName(const QString& databasePath);
// The path on the server's disk ("" when the path has neither form).
QString ExtractLocalPath(const QString& databasePath);
// The server part without a "/port" suffix.
QString ServerHostWithoutPort(const QString& serverName);

// The kind of the database server's system, decided from the main database path.
TOSKind GetOSKind();
TOSKind OSKindForDatabasePath(const QString& databasePath);
QString GetOSName();  // the name of the system this program runs on

// GetOSKind reads the main database path last published here (by the engine that read
// the configuration); any thread may read it.
void PublishDatabasePath(const QString& databasePath);

// Ensures a trailing "/" on a non-empty local folder.
QString IncludeTrailingPathDelimiter(const QString& folder);
