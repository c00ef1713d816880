#include "wizard/core/QXEngine.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "platform/IniFile.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupLog.h"
#include "support/BackupNames.h"
#include "support/Msg.h"
#include "support/Paths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <utility>
#include <iberror.h>

namespace {

const QString kInitial = QStringLiteral("Initial");

// The server cannot be reached, or does not answer within the connect time.
bool IsUnreachable(ISC_STATUS code)
{
    return code == isc_network_error || code == isc_net_connect_err || code == isc_net_read_err ||
           code == isc_connect_reject;
}

// Failures that hold for every database of the same server: it cannot be reached, or
// it refuses the login.
bool IsServerWideFailure(ISC_STATUS code)
{
    return IsUnreachable(code) || code == isc_login;
}

// The server took the login but could not use the database file (missing, no access,
// damaged, left shut down): this says nothing about the password.
bool IsFileFailure(ISC_STATUS code)
{
    return code == isc_io_error || code == isc_bad_db_format || code == isc_db_corrupt || code == isc_shutdown;
}

bool IsIPv4Address(const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return dotted.match(text).hasMatch();
}

// The first label of a fully qualified name ("srv" of "srv.ceg.local").
QString FirstLabel(const QString& name)
{
    return name.section(QLatin1Char('.'), 0, 0);
}

// Whether the server host names this machine: its host name ignoring case, or a fully
// qualified name whose first label is the host name (and the other way round when the
// machine's own name is the fully qualified one).
bool IsHostName(const QString& host, const QString& hostName)
{
    if (host.isEmpty() || hostName.isEmpty())
        return false;
    if (host.compare(hostName, Qt::CaseInsensitive) == 0)
        return true;
    if (IsIPv4Address(host) || IsIPv4Address(hostName))
        return false;
    if (host.contains(QLatin1Char('.')) && !hostName.contains(QLatin1Char('.')))
        return FirstLabel(host).compare(hostName, Qt::CaseInsensitive) == 0;
    if (hostName.contains(QLatin1Char('.')) && !host.contains(QLatin1Char('.')))
        return FirstLabel(hostName).compare(host, Qt::CaseInsensitive) == 0;
    return false;
}

void SetParam(QStringList& params, const QString& name, const QString& value)
{
    const QString prefix = name + QLatin1Char('=');
    for (QString& line : params) {
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            line = prefix + value;
            return;
        }
    }
    params.append(prefix + value);
}

} // namespace

const QStringList& ProductDatabaseNames()
{
    static const QStringList names = {
        QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb"), QStringLiteral("qxkeszpenz.gdb"),
        QStringLiteral("berlet.gdb"), QStringLiteral("qx_haszon.gdb"),
    };
    return names;
}

void SetLoginParams(TIBDatabase& database, const QString& userName, const QString& password)
{
    SetParam(database.Params, QStringLiteral("user_name"), userName);
    SetParam(database.Params, QStringLiteral("password"), password);
}

TQXEngine::TQXEngine(TProgramEnvironment environment, TIBDatabase& database)
    : HostNameProvider(&GetLocalHostName), m_environment(std::move(environment)), m_database(database)
{
}

TQXEngine::~TQXEngine() = default;

QStringList TQXEngine::ServiceLoginParams() const
{
    return {QStringLiteral("user_name=") + QString::fromLatin1(FAdminLogin ? kAdminUser : kAppUser),
            QStringLiteral("password=") + QString::fromLatin1(FAdminLogin ? kAdminPassword : kAppPassword)};
}

TRunSettings TQXEngine::Snapshot() const
{
    TRunSettings settings;
    settings.environment = m_environment;
    settings.databases = FDatabases;
    settings.serverMachine = FServerMachine;
    settings.localAddresses = FLocalAddresses;
    settings.netDir = FNetDir;
    settings.databasePath = FDatabasePath;
    settings.databaseDir = FDatabaseDir;
    settings.adminLogin = FAdminLogin;
    settings.backupName = FBackupName;
    settings.backupLog = FBackupLog;
    settings.backupLogAsLoaded = m_backupLogAsLoaded;
    settings.commandLineBackup = FCommandLineBackup;
    settings.lastAutoSave = FLastAutoSave;
    settings.connectionParams = m_database.Params;
    settings.pause = PauseProvider;
    settings.hostName = HostNameProvider;
    return settings;
}

void TQXEngine::Adopt(const TRunSettings& settings)
{
    m_environment = settings.environment;
    FDatabases = settings.databases;
    FServerMachine = settings.serverMachine;
    FLocalAddresses = settings.localAddresses;
    FNetDir = settings.netDir;
    FDatabasePath = settings.databasePath;
    FDatabaseDir = settings.databaseDir;
    FAdminLogin = settings.adminLogin;
    FBackupName = settings.backupName;
    FBackupLog = settings.backupLog;
    m_backupLogAsLoaded = settings.backupLogAsLoaded;
    FCommandLineBackup = settings.commandLineBackup;
    FLastAutoSave = settings.lastAutoSave;
    m_database.Params = settings.connectionParams;
    m_database.SQLDialect = 1;
    m_database.LoginPrompt = false;
    PauseProvider = settings.pause;
    HostNameProvider = settings.hostName;
}

void TQXEngine::AdoptBackupLog(const QStringList& log, const QStringList& asLoaded)
{
    FBackupLog = log;
    m_backupLogAsLoaded = asLoaded;
}

void TQXEngine::Tell(TMsgKind kind, const QString& text) const
{
    if (Report) {
        Report(kind, text);
        return;
    }
    MsgShow(kind, text);
}

QString TQXEngine::GetDatabasePath()
{
    const QString iniPath = ProgramDir() + QStringLiteral("Tarlom.ini");
    if (QFileInfo::exists(iniPath)) {
        const TIniFile ini(iniPath);
        // File names are appended to the folder: one configured without its final "/"
        // gets it here, for every use ("" keeps meaning the current folder).
        FNetDir = IncludeTrailingPathDelimiter(ini.ReadString(kInitial, QStringLiteral("netdir"), QString()));
        FDatabasePath = ini.ReadString(kInitial, QStringLiteral("IBDBPath"), QString());
    } else {
        FNetDir = ProgramDir();
        FDatabasePath = ProgramDir() + QStringLiteral("tarlom.gdb");
    }
    PublishDatabasePath(FDatabasePath);
    return FDatabasePath;
}

void TQXEngine::DetectServerMachine()
{
    const QString path = GetDatabasePath();
    // A file of this machine: a drive-letter path without a server part, or a bare
    // POSIX path.
    if (path.indexOf(QStringLiteral(":\\")) == 1 || path.startsWith(QLatin1Char('/'))) {
        FServerMachine = true;
        return;
    }
    if (path.contains(QStringLiteral("localhost"))) {
        FServerMachine = true;
        return;
    }
    FServerMachine = false;
    if (!path.contains(QStringLiteral(":\\")) && !path.contains(QStringLiteral(":/")))
        return;

    // The host is compared without a "/port" suffix: "srv/3050" names the machine "srv".
    const QString host = ServerHostWithoutPort(ExtractServerName(path));
    if (host.isEmpty())
        return;
    // Whole values only: a client at 192.168.1.100 is not the server 192.168.1.10, nor
    // is "SRV2" the machine "SRV".
    for (const QString& address : FLocalAddresses.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (address.trimmed() == host) {
            FServerMachine = true;
            return;
        }
    }
    const QString hostName = HostNameProvider ? HostNameProvider() : QString();
    FServerMachine = IsHostName(host, hostName);
}

bool TQXEngine::TestConnection(const QString& path)
{
    m_lastConnectError = 0;
    try {
        if (m_database.Connected())
            m_database.Close();
        m_database.DatabaseName = path;
        m_database.LoginPrompt = false;
        m_database.Open();
        const bool connected = m_database.Connected();
        if (connected)
            m_database.Close();
        return connected;
    } catch (const EIBError& error) {
        m_lastConnectError = error.GDSCode();
    } catch (const Exception&) {
    }
    try {
        if (m_database.Connected())
            m_database.Close();
    } catch (const Exception&) {
    }
    return false;
}

void TQXEngine::ChooseLogin()
{
    SetLoginParams(m_database, QString::fromLatin1(kAdminUser), QString::fromLatin1(kAdminPassword));
    FAdminLogin = TestConnection(FDatabasePath);
    // A main database that is missing or cannot be opened must not cost the
    // administrator login: the other databases, their backup and the restore that
    // brings the main one back all need it.
    if (!FAdminLogin && !FDatabasePath.isEmpty() && IsFileFailure(m_lastConnectError))
        FAdminLogin = true;
    m_unreachableAtLogin = !FAdminLogin && IsUnreachable(m_lastConnectError);
    if (!FAdminLogin)
        SetLoginParams(m_database, QString::fromLatin1(kAppUser), QString::fromLatin1(kAppPassword));
}

void TQXEngine::FindDatabases()
{
    FDatabases.clear();
    // The login test just found the server unreachable: the databases lie there too.
    const bool unreachable = std::exchange(m_unreachableAtLogin, false);
    if (unreachable)
        return;
    for (const QString& name : ProductDatabaseNames()) {
        if (TestConnection(FDatabaseDir + name)) {
            FDatabases.append(name);
        } else if (IsServerWideFailure(m_lastConnectError)) {
            // Every database lies on the same server: when it cannot be reached or
            // refuses the login, trying the others would only multiply the wait (a
            // server slows down repeated failed logins by seconds each).
            break;
        }
    }
}

void TQXEngine::DiscoverEnvironment()
{
    FMaintenance = false;
    FCommandLineBackup = false;
    FLastAutoSave = 0;
    GetLastAutoSave();
    FDatabases.clear();
    FDatabaseDir = ExtractFolder(GetDatabasePath());
    ChooseLogin();
    FindDatabases();
    const auto addresses = GetLocalIPList();
    FLocalAddresses = addresses ? addresses->join(QLatin1Char('\n')) : QString();
    DetectServerMachine();
    LoadBackupLog();
}

QString TQXEngine::GetProductVersion() const
{
    return ProductVersionFrom(m_environment.arguments, ProgramDir());
}

QString TQXEngine::VersionTag(const QString& version) const
{
    return ::VersionTag(version);
}

QString TQXEngine::MakeBackupName()
{
    FBackupName = MakeBackupBaseName(Now(), GetProductVersion());
    return FBackupName + QStringLiteral(".gbk");
}

QString TQXEngine::BackupLogPath() const
{
    return FNetDir + QStringLiteral("Backup.log");
}

void TQXEngine::LoadBackupLog()
{
    // An unreadable log must not stop the start: the program goes on with an empty
    // one. Its entries are not lost: a later save reads the file again and fails with
    // its own message while it stays unreadable, and merges into it once it is readable.
    FBackupLog.clear();
    m_backupLogAsLoaded.clear();
    const QString path = BackupLogPath();
    try {
        FBackupLog = ::LoadBackupLog(path);
    } catch (const Exception& error) {
        Tell(TMsgKind::Error, QStringLiteral("Hiba történt a(z) ") + path + QStringLiteral(" fájl olvasása közben!\r") + error.Message());
        return;
    }
    m_backupLogAsLoaded = FBackupLog;
}

void TQXEngine::SaveBackupLog()
{
    ::SaveBackupLog(BackupLogPath(), m_backupLogAsLoaded, FBackupLog);
    m_backupLogAsLoaded = FBackupLog;
}

void TQXEngine::BackupLogLines(const QStringList& log, QStringList& result) const
{
    ::BackupLogLines(log, result);
}

void TQXEngine::BackupLogFiles(const QString& line, const QStringList& log, QStringList& result) const
{
    ::BackupLogFiles(line, log, result);
}

TDateTime TQXEngine::GetLastAutoSave()
{
    if (FLastAutoSave != 0)
        return FLastAutoSave;
    FLastAutoSave = ReadLastAutoSave(ProgramDir() + QStringLiteral("QXMentes.ini"));
    return FLastAutoSave;
}

void TQXEngine::SetLastAutoSave(TDateTime value)
{
    FLastAutoSave = value;
    WriteLastAutoSave(ProgramDir() + QStringLiteral("QXMentes.ini"), value);
}

QString DatabaseBackupFileName(const TQXEngine& engine, const QString& databaseFileName, const QString& connectionPath)
{
    return DatabaseBackupFileNameFor(databaseFileName, connectionPath, engine.FBackupName);
}

QString ServiceServerName(bool serverMachine, const QString& connectionPath)
{
    const QString server = ExtractServerName(connectionPath);
    if (!serverMachine)
        return server;
    const qsizetype slash = server.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("Localhost") : QStringLiteral("localhost") + server.mid(slash);
}

void CheckBackupFileWritten(const QString& file, const QDateTime& startedUtc)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.lastModified().toUTC() < startedUtc.addSecs(-2))
        throw EInOutError(QStringLiteral("Az adatbázis-kiszolgáló nem jelzett hibát, mégsem jött létre a(z) %1 mentési állomány!").arg(file));
    if (info.size() == 0)
        throw EInOutError(QStringLiteral("Az adatbázis-kiszolgáló nem jelzett hibát, mégis üres a(z) %1 mentési állomány!").arg(file));
}
