#include "platform/firebird/IBServices.h"

#include "platform/firebird/BackupHeader.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBParamBuffer.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void Fail(const QString& message)
{
    throw EIBError(message, 0);
}

bool HasCode(const ISC_STATUS* status, ISC_STATUS code)
{
    // Walk the clusters of the status vector: tag, value(s), ..., isc_arg_end.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS tag = *p++;
        if (tag == isc_arg_gds && *p == code)
            return true;
        p += tag == isc_arg_cstring ? 2 : 1;
    }
    return false;
}

// "Nothing answers there": the connection itself failed, not the login or the request.
bool IsUnreachable(const ISC_STATUS* status)
{
    return HasCode(status, isc_network_error) || HasCode(status, isc_net_connect_err);
}

// One output line of a running service.
struct LineReply {
    QString line;
    bool end = false;  // the service has ended and its output is exhausted
};

// Asks for one line, waiting at most timeoutSeconds. A timed-out reply is an empty
// line followed by the timeout tag; the real end is an empty line without it.
LineReply QueryLine(isc_svc_handle* handle, int timeoutSeconds)
{
    ib::ParamBuffer send({});
    send.AddByte(isc_info_svc_timeout);
    send.AddByte(4);
    send.AddByte(0);
    send.AddInt32(static_cast<std::uint32_t>(std::max(timeoutSeconds, 1)));
    const char request[] = {isc_info_svc_line};
    std::vector<char> buffer(16384);
    ISC_STATUS_ARRAY status{};
    isc_service_query(status, handle, nullptr, send.UShortLength(), send.Data(), sizeof request, request,
                      static_cast<unsigned short>(buffer.size()), buffer.data());
    CheckStatus(status);

    LineReply reply;
    bool timedOut = false;
    QByteArray bytes;
    const char* p = buffer.data();
    const char* const end = buffer.data() + buffer.size();
    while (p < end && *p != isc_info_end) {
        const char tag = *p++;
        if (tag == isc_info_svc_line) {
            if (end - p < 2)
                break;
            const auto length = static_cast<qsizetype>(ib::ReadUInt(p, 2));
            p += 2;
            if (length > end - p)
                Fail(QStringLiteral("Malformed service reply"));
            bytes.append(p, length);
            p += length;
        } else if (tag == isc_info_svc_timeout) {
            timedOut = true;
        } else if (tag == isc_info_truncated) {
            // The line did not fit; what came is still shown.
            break;
        } else {
            Fail(QStringLiteral("Unexpected item %1 in service reply").arg(static_cast<int>(tag)));
        }
    }
    reply.line = ib::DecodeServerText(bytes);
    reply.end = bytes.isEmpty() && !timedOut;
    return reply;
}

// For services without output of their own (properties, user management): wait for
// the end, so that their errors surface here.
void WaitForEnd(isc_svc_handle* handle)
{
    while (!QueryLine(handle, 1).end) {
    }
}

bool LostConnection(ISC_STATUS code)
{
    return code == isc_network_error || code == isc_net_read_err || code == isc_net_write_err || code == isc_conn_lost ||
           code == isc_lost_db_connection || code == isc_att_shutdown;
}

// What an error line says, without the program's prefix and the marks of its kind:
// "gbak: ERROR:    key size ..." and the status line "key size ..." say the same.
QString ErrorCore(const QString& line)
{
    QString text = line.trimmed();
    if (text.startsWith(QStringLiteral("gbak:")))
        text = text.mid(5).trimmed();
    if (text.startsWith(QStringLiteral("ERROR:")))
        text = text.mid(6).trimmed();
    while (text.startsWith(QLatin1Char('-')))
        text = text.mid(1).trimmed();
    return text;
}

}  // namespace

QString ServiceErrorText(const QStringList& errorLines, const QString& statusText)
{
    QStringList lines;
    auto add = [&lines](const QString& line) {
        const QString said = ErrorCore(line);
        if (!said.isEmpty() &&
            std::none_of(lines.cbegin(), lines.cend(), [&said](const QString& earlier) { return ErrorCore(earlier) == said; }))
            lines << line.trimmed();
    };
    for (const QString& line : errorLines)
        add(line);
    for (const QString& line : statusText.split(QLatin1Char('\n')))
        add(line);
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- TIBCustomService

TIBCustomService::TIBCustomService() = default;

TIBCustomService::~TIBCustomService()
{
    Detach();
}

void TIBCustomService::Attach()
{
    if (Active())
        return;
    ib::ParamBuffer spb({isc_spb_version, isc_spb_current_version});
    if (auto user = ib::ParamValue(Params, QStringLiteral("user_name")))
        spb.AddString1(isc_spb_user_name, EncodeCp1250(*user));
    if (auto password = ib::ParamValue(Params, QStringLiteral("password")))
        spb.AddString1(isc_spb_password, EncodeCp1250(*password));
    if (ConnectTimeoutSeconds > 0)
        spb.AddInt1(isc_spb_connect_timeout, static_cast<std::uint32_t>(ConnectTimeoutSeconds));

    auto attach = [&](const QString& prefix, ISC_STATUS* status) {
        const QByteArray bytes = ib::PathBytes(prefix + QStringLiteral("service_mgr"));
        isc_svc_handle handle = 0;
        isc_service_attach(status, static_cast<unsigned short>(bytes.size()), bytes.constData(), &handle,
                           spb.UShortLength(), spb.Data());
        if (status[1] == 0) {
            m_handle = handle;
            m_serverPrefix = prefix;
        }
    };

    ISC_STATUS_ARRAY status{};
    if (Protocol == TProtocol::TCP) {
        if (ServerName.isEmpty())
            Fail(QStringLiteral("Server name is missing"));
        attach(ServerName + QLatin1Char(':'), status);
        CheckStatus(status);
        return;
    }
    // Local: a server on this machine first; the embedded engine when none answers.
    QString local = QStringLiteral("localhost");
    const qsizetype slash = ServerName.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        local += ServerName.mid(slash);
    attach(local + QLatin1Char(':'), status);
    if (status[1] == 0)
        return;
    if (!IsUnreachable(status))
        CheckStatus(status);
    ISC_STATUS_ARRAY embedded{};
    attach(QString(), embedded);
    CheckStatus(embedded);
}

QString TIBCustomService::ConnectionPath(const QString& serverPath) const
{
    return m_serverPrefix + serverPath;
}

void TIBCustomService::Detach()
{
    if (!Active())
        return;
    ISC_STATUS_ARRAY status{};
    isc_service_detach(status, &m_handle);
    // A broken connection cannot be detached cleanly; it is gone all the same.
    m_handle = 0;
}

bool TIBCustomService::Active() const
{
    return m_handle != 0;
}

isc_svc_handle* TIBCustomService::Handle()
{
    return &m_handle;
}

void TIBCustomService::StartRaw(const QByteArray& spb)
{
    Attach();
    if (spb.size() > 0xFFFF)
        Fail(QStringLiteral("Service request too long"));
    ISC_STATUS_ARRAY status{};
    isc_service_start(status, &m_handle, nullptr, static_cast<unsigned short>(spb.size()), spb.constData());
    CheckStatus(status);
}

// ---------------------------------------------------------------- TIBVerboseService

QString TIBVerboseService::GetNextLine()
{
    if (m_eof)
        return {};
    try {
        return NextLine();
    } catch (...) {
        m_eof = true;
        throw;
    }
}

QString TIBVerboseService::NextLine()
{
    LineReply reply;
    try {
        reply = QueryLine(Handle(), QueryTimeoutSeconds);
    } catch (const EIBError& error) {
        // A run that ended with an error does not fail the service when another run
        // replaces it. A lost connection says nothing of the end: the server may still
        // be at work, and nothing is started beside it.
        if (!LostConnection(error.GDSCode()) && StartAgain())
            return {};
        throw EIBError(WithErrorLines(error.Message()), error.GDSCode());
    }
    if (reply.end) {
        if (StartAgain())
            return {};
        m_eof = true;
        // A restore from a damaged backup, or one whose index cannot be made, can end
        // without an error status, having printed only "ERROR:" lines.
        if (!m_errorLines.isEmpty())
            throw EIBError(ServiceErrorText(m_errorLines, QString()), isc_random);
        CheckCompleted();
        return {};
    }
    if (reply.line.contains(QStringLiteral("ERROR:")))
        m_errorLines << reply.line.trimmed();
    NoteLine(reply.line);
    return reply.line;
}

QString TIBVerboseService::WithErrorLines(const QString& statusText) const
{
    return ServiceErrorText(m_errorLines, statusText);
}

void TIBVerboseService::RunToEnd(const std::function<void(const QString&)>& onLine)
{
    ServiceStart();
    while (!Eof()) {
        const QString line = GetNextLine();
        if (!line.isEmpty() && onLine)
            onLine(line);
    }
}

void TIBVerboseService::RunAttached(const std::function<void(const QString&)>& onLine)
{
    struct TDetach {
        TIBVerboseService& service;
        ~TDetach() { service.Detach(); }
    } detach{*this};
    Attach();
    RunToEnd(onLine);
}

// ---------------------------------------------------------------- backup, restore

void TIBBackupService::ServiceStart()
{
    if (DatabaseName.isEmpty() || BackupFile.isEmpty())
        Fail(QStringLiteral("Backup needs a database and a backup file"));
    ib::ParamBuffer spb({isc_action_svc_backup});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    for (const QString& file : BackupFile)
        spb.AddString2(isc_spb_bkp_file, ib::PathBytes(file));
    if (Verbose)
        spb.AddByte(isc_spb_verbose);
    if (BlockingFactor > 0)
        spb.AddInt2(isc_spb_bkp_factor, static_cast<std::uint32_t>(BlockingFactor));
    StartRaw(spb.Bytes());
    BeginOutput();
}

void TIBRestoreService::ServiceStart()
{
    if (DatabaseName.isEmpty() || BackupFile.isEmpty())
        Fail(QStringLiteral("Restore needs a database and a backup file"));
    m_requestedPageSize = PageSize;
    m_pageSizeAgain = 0;
    m_startedAgain = false;
    if (PageSize > 0 && !ExactPageSize && Protocol == TProtocol::Local) {
        const std::optional<int> own = BackupFilePageSize(BackupFile.first());
        if (own && *own > m_requestedPageSize)
            m_requestedPageSize = *own;
    }
    Start();
}

void TIBRestoreService::Start()
{
    ib::ParamBuffer spb({isc_action_svc_restore});
    for (const QString& file : BackupFile)
        spb.AddString2(isc_spb_bkp_file, ib::PathBytes(file));
    for (const QString& database : DatabaseName)
        spb.AddString2(isc_spb_dbname, ib::PathBytes(database));
    if (Verbose)
        spb.AddByte(isc_spb_verbose);
    if (m_requestedPageSize > 0)
        spb.AddInt2(isc_spb_res_page_size, static_cast<std::uint32_t>(m_requestedPageSize));
    // The server rejects 0 buffers; 0 means "the server's default", that is no item.
    if (PageBuffers > 0)
        spb.AddInt2(isc_spb_res_buffers, static_cast<std::uint32_t>(PageBuffers));
    std::uint32_t options = 0;
    if (Replace)
        options |= isc_spb_res_replace;
    if (CreateNewDB || !Replace)
        options |= isc_spb_res_create;
    spb.AddInt2(isc_spb_options, options);
    StartRaw(spb.Bytes());
    BeginOutput();
}

void TIBRestoreService::NoteLine(const QString& line)
{
    if (ExactPageSize || m_requestedPageSize <= 0 || m_startedAgain)
        return;
    static const QRegularExpression reducing(QStringLiteral("page size from (\\d{1,6}) bytes to \\d{1,6} bytes"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = reducing.match(line);
    if (!match.hasMatch())
        return;
    const qint64 own = match.captured(1).toLongLong();
    if (IsPageSize(own) && own > m_requestedPageSize)
        m_pageSizeAgain = static_cast<int>(own);
}

bool TIBRestoreService::StartAgain()
{
    if (m_pageSizeAgain == 0)
        return false;
    m_requestedPageSize = m_pageSizeAgain;
    m_pageSizeAgain = 0;
    m_startedAgain = true;
    // The first run has ended: a fresh attachment for the second.
    Detach();
    Start();
    return true;
}

void TIBRestoreService::CheckCompleted()
{
    const QString path = ConnectionPath(DatabaseName.first());
    TIBDatabase db;
    db.DatabaseName = path;
    for (const QString& name : {QStringLiteral("user_name"), QStringLiteral("password")}) {
        if (auto value = ib::ParamValue(Params, name))
            db.Params << name + QLatin1Char('=') + *value;
    }
    db.ConnectTimeoutSeconds = ConnectTimeoutSeconds;
    qint64 shutdownMode = 0;
    try {
        db.Open();
        TIBQuery query(db);
        query.SQL = QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE");
        query.Open();
        shutdownMode = query.FieldAsInteger(QStringLiteral("MON$SHUTDOWN_MODE"));
        query.Close();
        db.Close();
    } catch (const EIBError& error) {
        throw EIBError(QStringLiteral("The restored database %1 cannot be opened:\n%2").arg(path, error.Message()),
                       error.GDSCode());
    }
    if (shutdownMode != 0)
        throw EIBError(QStringLiteral("The restore of %1 did not complete (the backup file is incomplete or "
                                      "damaged); the database was left shut down")
                           .arg(path),
                       isc_random);
}

// ---------------------------------------------------------------- configuration

void TIBConfigService::ShutdownDatabase(int waitSeconds)
{
    ib::ParamBuffer spb({isc_action_svc_properties});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    spb.AddByte(isc_spb_prp_shutdown_mode);
    spb.AddByte(isc_spb_prp_sm_full);
    spb.AddInt2(isc_spb_prp_force_shutdown, static_cast<std::uint32_t>(std::max(waitSeconds, 0)));
    StartRaw(spb.Bytes());
    WaitForEnd(Handle());
}

void TIBConfigService::ShutdownSingleUser(int waitSeconds)
{
    ib::ParamBuffer spb({isc_action_svc_properties});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    spb.AddByte(isc_spb_prp_shutdown_mode);
    spb.AddByte(isc_spb_prp_sm_single);
    spb.AddInt2(isc_spb_prp_force_shutdown, static_cast<std::uint32_t>(std::max(waitSeconds, 0)));
    StartRaw(spb.Bytes());
    WaitForEnd(Handle());
}

void TIBConfigService::BringDatabaseOnline()
{
    ib::ParamBuffer spb({isc_action_svc_properties});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    spb.AddByte(isc_spb_prp_online_mode);
    spb.AddByte(isc_spb_prp_sm_normal);
    StartRaw(spb.Bytes());
    WaitForEnd(Handle());
}

// ---------------------------------------------------------------- security

QStringList TIBSecurityService::DisplayUsers()
{
    StartRaw(QByteArray(1, static_cast<char>(isc_action_svc_display_user)));

    // The user records may come in several replies; gather them until an empty one
    // (the end of the service's output), then parse.
    QByteArray records;
    const char request[] = {isc_info_svc_get_users};
    std::vector<char> buffer(32768);
    for (;;) {
        ISC_STATUS_ARRAY status{};
        isc_service_query(status, Handle(), nullptr, 0, nullptr, sizeof request, request,
                          static_cast<unsigned short>(buffer.size()), buffer.data());
        CheckStatus(status);
        const char* p = buffer.data();
        if (*p != isc_info_svc_get_users)
            Fail(QStringLiteral("Unexpected reply to the user list request"));
        const auto length = static_cast<qsizetype>(ib::ReadUInt(p + 1, 2));
        if (length > static_cast<qsizetype>(buffer.size()) - 3)
            Fail(QStringLiteral("Malformed user list reply"));
        if (length == 0)
            break;
        records.append(p + 3, length);
    }

    QStringList names;
    const char* p = records.constData();
    const char* const end = p + records.size();
    while (p < end) {
        const auto tag = static_cast<unsigned char>(*p++);
        switch (tag) {
        case isc_spb_sec_username:
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname:
        case isc_spb_sec_groupname: {
            if (end - p < 2)
                Fail(QStringLiteral("Malformed user list reply"));
            const auto length = static_cast<qsizetype>(ib::ReadUInt(p, 2));
            p += 2;
            if (length > end - p)
                Fail(QStringLiteral("Malformed user list reply"));
            if (tag == isc_spb_sec_username)
                names << ib::DecodeServerText(QByteArray(p, length));
            p += length;
            break;
        }
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin:
            if (end - p < 4)
                Fail(QStringLiteral("Malformed user list reply"));
            p += 4;
            break;
        default:
            Fail(QStringLiteral("Unexpected item %1 in the user list").arg(tag));
        }
    }
    return names;
}

void TIBSecurityService::AddUser(const QString& userName, const QString& password)
{
    ib::ParamBuffer spb({isc_action_svc_add_user});
    spb.AddString2(isc_spb_sec_username, EncodeCp1250(userName));
    spb.AddString2(isc_spb_sec_password, EncodeCp1250(password));
    StartRaw(spb.Bytes());
    WaitForEnd(Handle());
}
