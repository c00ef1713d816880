#pragma once
// What a restore or a maintenance asks of the database server about one product
// database, besides the restore itself: what the database is like before it is shut
// down (does it open, its page size, its shadow files), shutting it down and bringing
// it back online, dropping its shadows, and whether a file of the server's disk exists.
// Every call blocks until the server answers: the wizard runs them aside.

#include "platform/firebird/IBServices.h"

#include <QList>
#include <QString>
#include <QStringList>

// The files of one shadow of a database, as the server names them.
struct TShadowFiles {
    int number = 0;
    QStringList files;
};

// A database as found before a run touches it.
struct TDatabaseFacts {
    bool opened = false;   // it opened
    bool missing = false;  // it did not open because the server finds no file there
    QString error;         // why it did not open
    int pageSize = 0;
    int shutdownMode = 0;  // MON$SHUTDOWN_MODE: 0 online, 1 multi-user, 2 single-user, 3 full
    QList<TShadowFiles> shadows;
};

// Attaches the database once and reads its page size and shadows.
TDatabaseFacts ExamineDatabase(const QString& connectionPath, const QStringList& params);

// Forced shutdown at once: single-user (the administrator's one attachment, which the
// backup service may be) or full. A database already shut down that far, or further,
// counts as shut down.
void ShutDownDatabase(TIBConfigService& config, const QString& serverPath, bool singleUser);

// Back online; a database that is online already counts as brought online.
void BringDatabaseOnline(TIBConfigService& config, const QString& serverPath);

// Drops every shadow of the database; the server deletes their files.
void DropShadows(const QString& connectionPath, const QStringList& params, const QList<TShadowFiles>& shadows);

// Whether a file exists on the server's disk, as the server sees it (a client machine
// cannot look): the server is asked to open it as a database, and only "no such file"
// means there is none. Throws EIBError when the server cannot be reached or refuses
// the login.
bool ServerFileExists(const QString& connectionPath, const QStringList& params);

// The larger of the restore's page size and the database's own: a database goes back
// with a page size it had, not a smaller one.
int PageSizeToKeep(int databasePageSize);
