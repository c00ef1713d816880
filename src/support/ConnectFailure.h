#pragma once
// Why an attempt to open a database failed, told to the operator in their words: the
// server cannot be reached (with its address and the client library's text), it
// refused the login, the database file is not there, or the file is there but does
// not open. Each has its own message, in place of one text for every cause.

#include "platform/firebird/IBError.h"

#include <QString>

enum class TConnectFailure {
    ServerUnreachable,   // no connection, no answer, or given up as silent (EIBStalled)
    LoginRefused,        // the server answered and refused the user name or password
    DatabaseMissing,     // the server has no file at that path
    DatabaseUnusable,    // the file is there but does not open (damaged, not a database,
                         // no access, shut down, another version, ...)
};

TConnectFailure ClassifyConnectError(const EIBError& error);

// The Hungarian message of a failed attempt to open connectionPath
// ("[server[/port]:]path", as the connection was given it). user names the login that
// was tried (may be empty). The client library's own text follows on the next line.
QString ConnectFailureMessage(const EIBError& error, const QString& connectionPath, const QString& user = QString());
