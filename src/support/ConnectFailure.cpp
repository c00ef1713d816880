/*
 * Sorts a failed database open into one of four causes and builds the operator's Hungarian message
 * for it. ClassifyConnectError tests in a fixed order: unreachable first, then a refused login,
 * then a missing file, with every other error counted as an unusable database.
 * ConnectFailureMessage picks its sentence by that class, fills in the server and file parts of
 * the connection path, and appends the client library's own text.
 */
#include "support/ConnectFailure.h"

#include "platform/firebird/IBServices.h"
#include "support/Paths.h"

#include <QStringList>

#include <algorithm>

#include <iberror.h>

namespace {

// The operating systems' "no such file": ENOENT on Linux, ERROR_FILE_NOT_FOUND and
// ERROR_PATH_NOT_FOUND on Windows.
constexpr ISC_STATUS kUnixNoEntry = 2;
// Same value as the Unix code; the kind tag of the OS error tells the two apart.
constexpr ISC_STATUS kWin32FileNotFound = 2;
constexpr ISC_STATUS kWin32PathNotFound = 3;

bool IsUnreachable(const EIBError& error)
{
    for (const ISC_STATUS code : {isc_network_error, isc_net_connect_err, isc_net_connect_listen_err, isc_net_lookup_err,
                                  isc_net_read_err, isc_net_write_err, isc_connect_reject, isc_conn_lost})
        if (error.HasCode(code))
            return true;
    // A stalled service counts as unreachable even when it carries none of these codes.
    return dynamic_cast<const EIBStalled*>(&error) != nullptr;
}

bool IsNoSuchFile(const EIBError& error)
{
    // Only an open failure is examined; its OS part decides whether the file was absent.
    if (!error.HasCode(isc_io_open_err))
        return false;
    const EIBError::TOSError os = error.OSError();
    if (os.kind == isc_arg_unix)
        return os.code == kUnixNoEntry;
    if (os.kind == isc_arg_win32)
        return os.code == kWin32FileNotFound || os.code == kWin32PathNotFound;
    // Over the network the server sends its system's text in place of the code: the
    // texts of Linux and of English and Hungarian Windows.
    static const QStringList noSuchFile = {
        QStringLiteral("No such file or directory"),
        QStringLiteral("The system cannot find the file specified"),
        QStringLiteral("The system cannot find the path specified"),
        QStringLiteral("A rendszer nem találja a megadott fájlt"),
        QStringLiteral("A rendszer nem találja a megadott elérési utat"),
    };
    // Used when the OS error is of neither kind: a case-insensitive search for the known texts in
    // the message.
    return std::any_of(noSuchFile.cbegin(), noSuchFile.cend(),
                       [&error](const QString& text) { return error.Message().contains(text, Qt::CaseInsensitive); });
}

QString ServerText(const QString& connectionPath)
{
    const QString server = ExtractServerName(connectionPath);
    // No server part means a local file, so the fixed local phrase takes the place of the
    // parenthesised name.
    return server.isEmpty() ? QStringLiteral("ezen a gépen") : QStringLiteral("(%1)").arg(server);
}

QString FileText(const QString& connectionPath)
{
    const QString local = ExtractLocalPath(connectionPath);
    // A path from which no local part can be taken is shown whole.
    return local.isEmpty() ? connectionPath : local;
}

}  // namespace

TConnectFailure ClassifyConnectError(const EIBError& error)
{
    // Unreachability is tested first, so an error carrying both a network code and isc_login
    // counts as unreachable.
    if (IsUnreachable(error))
        return TConnectFailure::ServerUnreachable;
    if (error.HasCode(isc_login))
        return TConnectFailure::LoginRefused;
    if (IsNoSuchFile(error))
        return TConnectFailure::DatabaseMissing;
    // Anything not matched above falls here, including an open failure with some other OS error.
    return TConnectFailure::DatabaseUnusable;
}

// Stalled errors are handled before classification: their message is returned alone, with nothing
// appended.
QString ConnectFailureMessage(const EIBError& error, const QString& connectionPath, const QString& user)
{
    // A silent server's own message says all, its limit included.
    if (dynamic_cast<const EIBStalled*>(&error) != nullptr)
        return error.Message();
    QString message;
    switch (ClassifyConnectError(error)) {
    case TConnectFailure::ServerUnreachable:
        message = QStringLiteral("Az adatbázis-szerver %1 nem érhető el.").arg(ServerText(connectionPath));
        break;
    case TConnectFailure::LoginRefused:
        message = QStringLiteral("Az adatbázis-szerver %1 nem fogadta el a bejelentkezést%2: hibás a felhasználónév vagy a jelszó.")
                      .arg(ServerText(connectionPath), user.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(user));
        break;
    case TConnectFailure::DatabaseMissing:
        message = QStringLiteral("Az adatbázisfájl nem található: %1 (adatbázis-szerver %2).").arg(FileText(connectionPath), ServerText(connectionPath));
        break;
    case TConnectFailure::DatabaseUnusable:
        message = QStringLiteral("A(z) %1 adatbázis nem nyitható meg.").arg(FileText(connectionPath));
        break;
    }
    const QString library = error.Message().trimmed();
    // A library text that is empty or only whitespace adds no second line.
    return library.isEmpty() ? message : message + QLatin1Char('\n') + library;
}
