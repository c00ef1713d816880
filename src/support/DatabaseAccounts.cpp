#include "support/DatabaseAccounts.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/Locale.h"
#include "support/Msg.h"

#include <QFileInfo>

#include <array>
#include <cstdint>

namespace {

// The application account's password, enciphered under kPasswordKey.
constexpr std::uint64_t kPasswordKey = 0x5A3C19E7D2B4468Full;
constexpr std::array<unsigned char, 9> kPasswordBytes = {0x37, 0x32, 0x80, 0x94, 0xAF, 0x71, 0x14, 0xB6, 0x95};

const QString kAdminPassword = QStringLiteral("plinthora");
const QString kSupportPhone = QStringLiteral("+36 1 555 0100");

struct TAccount {
    QString name;       // as created
    QString compareAs;  // lower case, as the user list is compared
    bool applicationAccount;
    QString password;   // the others' fixed passwords
};

const std::array<TAccount, 3>& Accounts()
{
    static const std::array<TAccount, 3> accounts = {{
        {QStringLiteral("QXUser"), QStringLiteral("qxuser"), true, {}},
        {QStringLiteral("QXPublic"), QStringLiteral("qxpublic"), false, QStringLiteral("qxdun1987")},
        {QStringLiteral("qxPartner"), QStringLiteral("qxpartner"), false, QStringLiteral("qxmorsels1961")},
    }};
    return accounts;
}

// A failure's first line, then the support desk's line and the lead of the reason.
QString WithSupportLine(const QString& firstLine)
{
    return firstLine + QStringLiteral("\rA probléma megoldásával kapcsolatban hívja ügyfélszolgálatunkat\rTel.: ") +
           kSupportPhone + QStringLiteral("\r\rA hiba oka:\r");
}

void ShowConnectionFailure(const QString& reason)
{
    MsgPlainError(ConnectionFailureText() + reason);
}

// Adding an account or granting a right failed although the server was reached.
void ShowAccountFailure(const QString& reason)
{
    MsgPlainError(WithSupportLine(QStringLiteral("Hiba történt az adatbázis-felhasználók beállítása közben.")) + reason);
}

// The security service of the server that holds the database: the local one for a
// file of this machine (a drive-letter path or a bare POSIX path), else the named one.
void AddressService(TIBSecurityService& service, const QString& path)
{
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon < 0 || path.mid(colon + 1, 1) == QStringLiteral("\\")) {
        service.Protocol = TProtocol::Local;
        return;
    }
    service.Protocol = TProtocol::TCP;
    service.ServerName = path.left(colon);
}

// Adds the accounts the server lacks. A server that cannot be reached or refuses the
// administrator is reported; the connection and the grants are still tried after it
// (the application account may be able to grant).
void EnsureAccounts(const QString& path)
{
    TIBSecurityService security;
    AddressService(security, path);
    security.LoginPrompt = false;
    security.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + kAdminPassword};

    QStringList present;
    try {
        security.Attach();
        const QStringList users = security.DisplayUsers();
        for (auto user = users.crbegin(); user != users.crend(); ++user) {
            const QString lower = user->toLower();
            for (const TAccount& account : Accounts())
                if (lower == account.compareAs && !present.contains(lower))
                    present << lower;
        }
        security.Detach();
    } catch (const Exception& error) {
        security.Detach();
        ShowConnectionFailure(error.Message());
        return;
    }

    for (const TAccount& account : Accounts()) {
        if (present.contains(account.compareAs))
            continue;
        try {
            security.Attach();
            security.AddUser(account.name, account.applicationAccount ? ProvisioningPassword() : account.password);
            security.Detach();
        } catch (const Exception& error) {
            security.Detach();
            // The server refuses this request: it would refuse the next one as well.
            ShowAccountFailure(error.Message());
            return;
        }
    }
}

// A table's name as the grant statements write it. A dialect 3 database can hold names
// in mixed case or with any characters, which only a quoted name reaches; there every
// name goes quoted, exactly as stored (a quoted name in capitals is the same table as
// the bare one). A dialect 1 database takes bare names only.
QString GrantName(const QString& table, bool quoted)
{
    if (!quoted)
        return table;
    QString name = table;
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Gives the public account select on every table and the partner account its rights on
// the partner table. Each statement is committed at once, and a table whose grant fails
// does not stop the others: returns the failed tables, each with the server's text.
QStringList GrantRights(TIBDatabase& database)
{
    const QStringList tables = database.GetTableNames();
    TIBTransaction& transaction = database.DefaultTransaction();
    TIBQuery query(database);
    bool quoted = false;
    {
        query.SQL = QStringLiteral("SELECT MON$SQL_DIALECT FROM MON$DATABASE");
        query.Open();
        quoted = query.FieldAsInteger(QStringLiteral("MON$SQL_DIALECT")) >= 3;
        query.Close();
        transaction.Commit();
    }
    // Statements of a dialect 3 database are read in dialect 3, where quotes name.
    if (quoted)
        database.SQLDialect = 3;

    QStringList failures;
    for (const QString& table : tables) {
        const QString name = GrantName(table, quoted);
        QStringList statements{QStringLiteral("grant select on ") + name + QStringLiteral(" to qxpublic")};
        if (table.toLower() == QStringLiteral("partner"))
            statements << QStringLiteral("grant insert on ") + name + QStringLiteral(" to qxpartner")
                       << QStringLiteral("grant update on ") + name + QStringLiteral(" to qxpartner")
                       << QStringLiteral("grant select on ") + name + QStringLiteral(" to qxpartner");
        try {
            for (const QString& statement : std::as_const(statements)) {
                query.SQL = statement;
                query.ExecSQL();
                transaction.Commit();
            }
        } catch (const Exception& error) {
            // The table's remaining statements would fail for the same reason.
            try {
                if (transaction.InTransaction())
                    transaction.Rollback();
            } catch (const Exception&) {
                // The next statement starts a transaction of its own either way.
            }
            failures << table + QStringLiteral(":\r") + QString(error.Message()).replace(QLatin1Char('\n'), QLatin1Char('\r'));
        }
    }
    return failures;
}

} // namespace

QString ProvisioningPassword()
{
    QByteArray enciphered(static_cast<qsizetype>(kPasswordBytes.size()), '\0');
    for (std::size_t i = 0; i < kPasswordBytes.size(); ++i)
        enciphered[static_cast<qsizetype>(i)] = static_cast<char>(kPasswordBytes[i]);
    return DecodeCp1250(CipherString(enciphered, kPasswordKey));
}

QString ConnectionFailureText()
{
    return WithSupportLine(QStringLiteral("Hiba történt az adatbázishoz való csatlakozás közben."));
}

bool EnsureDatabaseAccounts(const QString& programDir)
{
    const TIniFile ini(programDir + QStringLiteral("Tarlom.ini"));
    const QString path = ini.ReadString(QStringLiteral("Initial"), QStringLiteral("IBDBPath"), QString()).trimmed();
    // Only where the main database is a file of this machine: a path with a server
    // name in front names no file here.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return true;

    EnsureAccounts(path);

    TIBDatabase database;
    database.DatabaseName = path;
    database.LoginPrompt = false;
    database.Params = {QStringLiteral("user_name=sysdba"), QStringLiteral("password=") + kAdminPassword,
                       QStringLiteral("lc_ctype=WIN1250")};
    try {
        database.Open();
    } catch (const Exception&) {
        try {
            database.Params[0] = QStringLiteral("user_name=qxuser");
            database.Params[1] = QStringLiteral("password=") + ProvisioningPassword();
        } catch (const std::exception& error) {
            MsgPlainError(QStringLiteral("Hiba történt az ALIAS létrehozásakor.") + QString::fromUtf8(error.what()));
            RaiseError(QStringLiteral("Belső programhiba"));
        }
        try {
            database.Open();
        } catch (const Exception& error) {
            ShowConnectionFailure(error.Message());
            return true;
        }
    }

    try {
        const QStringList failures = GrantRights(database);
        // One message for all of them, once every table had its turn.
        if (!failures.isEmpty())
            ShowAccountFailure(QStringLiteral("Nem sikerült jogot adni ezekre a táblákra:\r") + failures.join(QLatin1Char('\r')));
    } catch (const Exception& error) {
        // The tables cannot be listed: nothing is granted.
        ShowAccountFailure(error.Message());
    }
    try {
        database.Close();  // commits the grants
    } catch (const Exception& error) {
        ShowAccountFailure(error.Message());
    }
    return true;
}
