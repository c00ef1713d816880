/*
 * Drives the Firebird service manager. TIBCustomService attaches on demand and starts raw
 * requests. For a local service it tries a server on this machine first, then the embedded engine.
 * It runs each ISC call through a TGuardedCalls worker under a deadline counted from the last
 * progress, so a server that stays silent too long ends in EIBStalled. TIBVerboseService reads
 * output lines until the end, collects "ERROR:" lines and lets a subclass start again. The restore
 * starts once more with a larger page size when the server reports reducing it, then opens the
 * result to check it was not left shut down. The config and security services build shutdown,
 * online and user requests and wait for their end.
 */
#include "platform/firebird/IBServices.h"

#include "platform/firebird/BackupHeader.h"
#include "platform/firebird/GuardedCalls.h"
#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBParamBuffer.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

[[noreturn]] void Fail(const QString& message)
{
    // Errors found by this layer rather than by the server carry GDS code 0.
    throw EIBError(message, 0);
}

bool HasCode(const ISC_STATUS* status, ISC_STATUS code)
{
    // Walk the clusters of the status vector: tag, value(s), ..., isc_arg_end.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS tag = *p++;
        if (tag == isc_arg_gds && *p == code)
            return true;
        // isc_arg_cstring carries a length and a pointer; every other tag carries one value.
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
    // The item is the tag, a 2-byte little-endian length of 4, then the 4-byte timeout. The
    // timeout is at least 1, so 0 or a negative value waits one second.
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
            // A line tag too close to the buffer's end has no whole length; the text gathered so
            // far is kept.
            if (end - p < 2)
                break;
            const auto length = static_cast<qsizetype>(ib::ReadUInt(p, 2));
            p += 2;
            // A length running past the buffer means the reply is corrupt, not merely truncated.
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
    // A timed-out reply with no text gives end false, so the caller asks again. Only an empty
    // reply without the timeout tag ends the output.
    reply.end = bytes.isEmpty() && !timedOut;
    return reply;
}

// The process-wide limit that every service with StallSeconds equal to kStallDefault uses. It is
// atomic, so it can be read and set from different threads without a lock.
std::atomic<int> g_defaultStallSeconds{kDefaultStallSeconds};

bool LostConnection(ISC_STATUS code)
{
    // After any of these codes the server may still be running the service, so NextLine does not
    // start a second run beside it.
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
    // Continuation lines of a status, such as "--key size ...", lose their dashes, so they compare
    // equal to the same text from gbak.
    while (text.startsWith(QLatin1Char('-')))
        text = text.mid(1).trimmed();
    return text;
}

}  // namespace

int DefaultServiceStallSeconds()
{
    return g_defaultStallSeconds.load();
}

void SetDefaultServiceStallSeconds(int seconds)
{
    // Negative values become 0, and a limit of 0 turns stall detection off (see Guarded).
    g_defaultStallSeconds = std::max(seconds, 0);
}

QString StallSpanText(int stallSeconds)
{
    // Whole minutes are shown in minutes: 120 gives "2 perce", while 90 gives "90 másodperce".
    if (stallSeconds % 60 == 0)
        return QStringLiteral("%1 perce").arg(stallSeconds / 60);
    return QStringLiteral("%1 másodperce").arg(stallSeconds);
}

// The server name appears in parentheses only when one is given. The code is isc_net_read_err, so
// LostConnection and HasCode treat a stall as a lost connection.
EIBStalled::EIBStalled(const QString& serverName, int stallSeconds)
    : EIBError(QStringLiteral("Az adatbázis-szerver%1 %2 nem küldött semmit, ezért a program feladta a műveletet.")
                   .arg(serverName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(serverName), StallSpanText(stallSeconds)),
               isc_net_read_err, {isc_net_read_err}),
      m_stallSeconds(stallSeconds)
{
}

// Merges gbak's "ERROR:" lines with the status text, in that order. Empty lines are dropped, as is
// any line whose core matches one already kept. For example, "gbak: ERROR: key size too big"
// followed by the status "key size too big" keeps only the first, trimmed.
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

int TIBCustomService::EffectiveStallSeconds() const
{
    // kStallDefault defers to the process-wide default; any other negative value becomes 0, which
    // disables the limit.
    return StallSeconds == kStallDefault ? DefaultServiceStallSeconds() : std::max(StallSeconds, 0);
}

void TIBCustomService::Stalled()
{
    // Only a TCP service names its server in the message.
    throw EIBStalled(Protocol == TProtocol::TCP ? ServerName : QString(), m_stallSeconds);
}

template <class R>
R TIBCustomService::Guarded(std::function<R(ib::TServiceLink&)> job)
{
    // The deadline is the last progress plus the limit. With a limit of 0 no deadline is passed at
    // all, and the stall check before the call is skipped.
    std::optional<TStallClock::time_point> deadline;
    if (m_stallSeconds > 0) {
        deadline = m_lastProgress + std::chrono::seconds(m_stallSeconds);
        // A server that answers but whose service has been silent too long: given up
        // before the next call, the attachment itself still works.
        if (TStallClock::now() >= *deadline)
            Stalled();
    }
    // The worker is created lazily, and again after Detach or an abandoned call has dropped it.
    if (!m_calls)
        m_calls = std::make_unique<ib::TGuardedCalls>();
    try {
        if constexpr (std::is_void_v<R>) {
            m_calls->Run(std::move(job), deadline);
            // Progress is noted after a successful call only when AnswersShowProgress() holds;
            // otherwise it moves only where the caller notes it, as NextLine does for nonempty
            // lines.
            if (AnswersShowProgress())
                NoteProgress();
        } else {
            R result = m_calls->Call<R>(std::move(job), deadline);
            if (AnswersShowProgress())
                NoteProgress();
            return result;
        }
    } catch (const ib::TCallAbandoned&) {
        // The worker thread still holds the attachment and detaches it if the server
        // ever answers; this object starts afresh.
        m_calls.reset();
        m_attached = false;
        m_serverPrefix.clear();
        Stalled();
    }
}

void TIBCustomService::Attach()
{
    // Attaching while already attached does nothing, so StartRaw can call this before every
    // request.
    if (Active())
        return;
    // User name and password are sent as WIN1250. The connect timeout item is added only for a
    // positive ConnectTimeoutSeconds.
    ib::ParamBuffer spb({isc_spb_version, isc_spb_current_version});
    if (auto user = ib::ParamValue(Params, QStringLiteral("user_name")))
        spb.AddString1(isc_spb_user_name, EncodeCp1250(*user));
    if (auto password = ib::ParamValue(Params, QStringLiteral("password")))
        spb.AddString1(isc_spb_password, EncodeCp1250(*password));
    if (ConnectTimeoutSeconds > 0)
        spb.AddInt1(isc_spb_connect_timeout, static_cast<std::uint32_t>(ConnectTimeoutSeconds));

    QStringList prefixes;  // tried in order; the next one only when nothing answered
    if (Protocol == TProtocol::TCP) {
        if (ServerName.isEmpty())
            Fail(QStringLiteral("Server name is missing"));
        prefixes << ServerName + QLatin1Char(':');
    } else {
        // Local: a server on this machine first; the embedded engine when none answers.
        QString local = QStringLiteral("localhost");
        // A "/port" part of ServerName carries over to the local server: for example, a ServerName
        // ending in "/3051" gives "localhost/3051:".
        const qsizetype slash = ServerName.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            local += ServerName.mid(slash);
        // The empty prefix comes last; it addresses "service_mgr" without a server, that is, the
        // embedded engine.
        prefixes << local + QLatin1Char(':') << QString();
    }

    // The limit is fixed once per attachment, and the clock starts now, so the attach itself runs
    // under it.
    m_stallSeconds = EffectiveStallSeconds();
    NoteProgress();
    // The lambda captures copies of the prefixes and SPB bytes because it runs on the worker.
    m_serverPrefix = Guarded<QString>([prefixes, spb = spb.Bytes()](ib::TServiceLink& link) {
        for (qsizetype i = 0; i < prefixes.size(); ++i) {
            const QByteArray bytes = ib::PathBytes(prefixes[i] + QStringLiteral("service_mgr"));
            ISC_STATUS_ARRAY status{};
            isc_svc_handle handle = 0;
            link.Opening();
            isc_service_attach(status, static_cast<unsigned short>(bytes.size()), bytes.constData(), &handle,
                               static_cast<unsigned short>(spb.size()), spb.constData());
            link.Opened();
            if (status[1] == 0) {
                link.handle = handle;
                return prefixes[i];
            }
            // Only an unreachable server moves on to the next prefix. A failed login, or any
            // failure at the last prefix, throws at once.
            if (i + 1 == prefixes.size() || !IsUnreachable(status))
                CheckStatus(status);
        }
        // Reached only when the last attempt failed with a status that CheckStatus does not count
        // as an error.
        Fail(QStringLiteral("No service manager answered"));
    });
    // Set only after a successful attach; a throw leaves the service detached.
    m_attached = true;
}

QString TIBCustomService::ConnectionPath(const QString& serverPath) const
{
    // Prefixes a server-side path with the prefix that attached: for example, "localhost:"
    // followed by the path. It is empty for the embedded engine and after Detach.
    return m_serverPrefix + serverPath;
}

void TIBCustomService::Detach()
{
    if (!Active()) {
        // Even when not attached, a leftover worker is dropped.
        m_calls.reset();
        return;
    }
    try {
        // A fresh limit: a server that stopped answering at this point is left as well.
        NoteProgress();
        Guarded<void>([](ib::TServiceLink& link) {
            ISC_STATUS_ARRAY status{};
            isc_service_detach(status, &link.handle);
            // A broken connection cannot be detached cleanly; it is gone all the same.
            link.handle = 0;
        });
    } catch (const EIBStalled&) {
        // Given up; the worker detaches it should the server come back.
    }
    // State is cleared whether the detach succeeded, failed or stalled, so the next Attach starts
    // anew.
    m_attached = false;
    m_serverPrefix.clear();
    m_calls.reset();
}

bool TIBCustomService::Active() const
{
    return m_attached;
}

void TIBCustomService::StartRaw(const QByteArray& spb)
{
    Attach();
    // The start call takes an unsigned short length.
    if (spb.size() > 0xFFFF)
        Fail(QStringLiteral("Service request too long"));
    // The limit counts from the start request, not from an earlier answer.
    NoteProgress();
    Guarded<void>([spb](ib::TServiceLink& link) {
        ISC_STATUS_ARRAY status{};
        isc_service_start(status, &link.handle, nullptr, static_cast<unsigned short>(spb.size()), spb.constData());
        CheckStatus(status);
    });
}

void TIBCustomService::WaitForEnd()
{
    // Polls with one-second queries and discards the lines until the service reports its end; a
    // stall still ends the wait through Guarded.
    while (!Guarded<LineReply>([](ib::TServiceLink& link) { return QueryLine(&link.handle, 1); }).end) {
    }
}

// ---------------------------------------------------------------- TIBVerboseService

QString TIBVerboseService::GetNextLine()
{
    // After the end or any error, further calls return empty text without asking the server.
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
        // Each query waits up to QueryTimeoutSeconds, so an empty return may only mean no output
        // yet.
        reply = Guarded<LineReply>([timeout = QueryTimeoutSeconds](ib::TServiceLink& link) { return QueryLine(&link.handle, timeout); });
    } catch (const EIBStalled&) {
        // Rethrown unchanged, so callers can still catch it as EIBStalled.
        throw;
    } catch (const EIBError& error) {
        // A run that ended with an error does not fail the service when another run
        // replaces it. A lost connection says nothing of the end: the server may still
        // be at work, and nothing is started beside it.
        if (!LostConnection(error.GDSCode()) && StartAgain())
            return {};
        // The rethrown error adds the collected "ERROR:" lines but keeps only the first GDS code.
        throw EIBError(WithErrorLines(error.Message()), error.GDSCode());
    }
    if (reply.end) {
        // A restart returns an empty line and keeps m_eof false, so reading continues with the new
        // run.
        if (StartAgain())
            return {};
        m_eof = true;
        // A restore from a damaged backup, or one whose index cannot be made, can end
        // without an error status, having printed only "ERROR:" lines.
        if (!m_errorLines.isEmpty())
            throw EIBError(ServiceErrorText(m_errorLines, QString()), isc_random);
        // With no error lines, the subclass may still check the result; this hook can throw.
        CheckCompleted();
        return {};
    }
    // Only lines with text move the deadline; an empty timed-out reply does not.
    if (!reply.line.isEmpty())
        NoteProgress();
    if (reply.line.contains(QStringLiteral("ERROR:")))
        m_errorLines << reply.line.trimmed();
    // The hook sees every line, empty ones included.
    NoteLine(reply.line);
    return reply.line;
}

QString TIBVerboseService::WithErrorLines(const QString& statusText) const
{
    return ServiceErrorText(m_errorLines, statusText);
}

void TIBVerboseService::RunToEnd(const std::function<void(const QString&)>& onLine)
{
    // Empty lines (timeouts and restarts) are not passed to onLine.
    ServiceStart();
    while (!Eof()) {
        const QString line = GetNextLine();
        if (!line.isEmpty() && onLine)
            onLine(line);
    }
}

void TIBVerboseService::RunAttached(const std::function<void(const QString&)>& onLine)
{
    // The guard detaches on return and on any exception.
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
    // Fails before attaching when either name is missing.
    if (DatabaseName.isEmpty() || BackupFile.isEmpty())
        Fail(QStringLiteral("Backup needs a database and a backup file"));
    ib::ParamBuffer spb({isc_action_svc_backup});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    // Each backup file becomes its own isc_spb_bkp_file item, in list order.
    for (const QString& file : BackupFile)
        spb.AddString2(isc_spb_bkp_file, ib::PathBytes(file));
    if (Verbose)
        spb.AddByte(isc_spb_verbose);
    // A blocking factor of 0 or less sends no item.
    if (BlockingFactor > 0)
        spb.AddInt2(isc_spb_bkp_factor, static_cast<std::uint32_t>(BlockingFactor));
    StartRaw(spb.Bytes());
    BeginOutput();
}

void TIBRestoreService::ServiceStart()
{
    if (DatabaseName.isEmpty() || BackupFile.isEmpty())
        Fail(QStringLiteral("Restore needs a database and a backup file"));
    // Restart state is reset, so each ServiceStart allows one page-size restart anew.
    m_requestedPageSize = PageSize;
    m_pageSizeAgain = 0;
    m_startedAgain = false;
    // Only for a local restore, and only when the page size is neither 0 nor exact, is the first
    // backup file's own page size consulted. The larger one wins: PageSize 4096 with a file
    // reporting 16384 requests 16384.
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
    // Backup files go before the target databases, each as its own item.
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
    // With Replace false, create is set; with Replace true, replace is set, plus create when
    // CreateNewDB is also true.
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
    // Acts only when the page size is not fixed, was requested and no restart has happened, so
    // there is at most one restart.
    if (ExactPageSize || m_requestedPageSize <= 0 || m_startedAgain)
        return;
    // For example, "Reducing page size from 16384 bytes to 8192 bytes" with 8192 requested sets
    // 16384 for the next run. The digit limit keeps the number within range of toLongLong.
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
    // Without a pending page size, NextLine treats the end as final.
    if (m_pageSizeAgain == 0)
        return false;
    m_requestedPageSize = m_pageSizeAgain;
    m_pageSizeAgain = 0;
    // Set before restarting, so NoteLine ignores the second run's lines.
    m_startedAgain = true;
    // The first run has ended: a fresh attachment for the second.
    Detach();
    Start();
    return true;
}

void TIBRestoreService::CheckCompleted()
{
    // Checks the first target database through the same attach prefix.
    const QString path = ConnectionPath(DatabaseName.first());
    QStringList params;
    // Only the user name and password are passed on to the connection.
    for (const QString& name : {QStringLiteral("user_name"), QStringLiteral("password")}) {
        if (auto value = ib::ParamValue(Params, name))
            params << name + QLatin1Char('=') + *value;
    }
    qint64 shutdownMode = 0;
    try {
        // The same server, so under the same limit.
        NoteProgress();
        // Runs on the worker under the stall limit. Opening and Opened bracket the connect just as
        // they bracket the service attach.
        shutdownMode = Guarded<qint64>([path, params, timeout = ConnectTimeoutSeconds](ib::TServiceLink& link) {
            TIBDatabase db;
            db.DatabaseName = path;
            db.Params = params;
            db.ConnectTimeoutSeconds = timeout;
            link.Opening();
            db.Open();
            link.Opened();
            TIBQuery query(db);
            query.SQL = QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE");
            query.Open();
            const qint64 mode = query.FieldAsInteger(QStringLiteral("MON$SHUTDOWN_MODE"));
            query.Close();
            db.Close();
            return mode;
        });
    } catch (const EIBStalled&) {
        throw;
    } catch (const EIBError& error) {
        // The message names the path, and only the first GDS code is kept.
        throw EIBError(QStringLiteral("The restored database %1 cannot be opened:\n%2").arg(path, error.Message()),
                       error.GDSCode());
    }
    // Any nonzero shutdown mode is reported as an incomplete restore.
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
    // The shutdown-mode item is followed by a one-byte mode.
    spb.AddByte(isc_spb_prp_shutdown_mode);
    spb.AddByte(isc_spb_prp_sm_full);
    // The forced-shutdown item carries the wait in seconds, with negative values sent as 0.
    spb.AddInt2(isc_spb_prp_force_shutdown, static_cast<std::uint32_t>(std::max(waitSeconds, 0)));
    StartRaw(spb.Bytes());
    // Returns only after the service reports its end, or throws if it stalls.
    WaitForEnd();
}

void TIBConfigService::ShutdownSingleUser(int waitSeconds)
{
    ib::ParamBuffer spb({isc_action_svc_properties});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    spb.AddByte(isc_spb_prp_shutdown_mode);
    spb.AddByte(isc_spb_prp_sm_single);
    spb.AddInt2(isc_spb_prp_force_shutdown, static_cast<std::uint32_t>(std::max(waitSeconds, 0)));
    StartRaw(spb.Bytes());
    WaitForEnd();
}

void TIBConfigService::BringDatabaseOnline()
{
    ib::ParamBuffer spb({isc_action_svc_properties});
    spb.AddString2(isc_spb_dbname, ib::PathBytes(DatabaseName));
    spb.AddByte(isc_spb_prp_online_mode);
    // The online-mode item is followed by a one-byte mode; here it is the normal mode.
    spb.AddByte(isc_spb_prp_sm_normal);
    StartRaw(spb.Bytes());
    WaitForEnd();
}

// ---------------------------------------------------------------- security

QStringList TIBSecurityService::DisplayUsers()
{
    // The display request is the action byte alone, with no items, so every user is listed.
    StartRaw(QByteArray(1, static_cast<char>(isc_action_svc_display_user)));

    // The user records may come in several replies; gather them until an empty one
    // (the end of the service's output), then parse.
    const QByteArray records = Guarded<QByteArray>([](ib::TServiceLink& link) {
        QByteArray gathered;
        const char request[] = {isc_info_svc_get_users};
        std::vector<char> buffer(32768);
        for (;;) {
            ISC_STATUS_ARRAY status{};
            isc_service_query(status, &link.handle, nullptr, 0, nullptr, sizeof request, request,
                              static_cast<unsigned short>(buffer.size()), buffer.data());
            CheckStatus(status);
            const char* p = buffer.data();
            // Each reply starts with the get_users tag and a 2-byte length.
            if (*p != isc_info_svc_get_users)
                Fail(QStringLiteral("Unexpected reply to the user list request"));
            const auto length = static_cast<qsizetype>(ib::ReadUInt(p + 1, 2));
            // The length must fit in the buffer after those three bytes.
            if (length > static_cast<qsizetype>(buffer.size()) - 3)
                Fail(QStringLiteral("Malformed user list reply"));
            // An empty chunk marks the end of the output.
            if (length == 0)
                return gathered;
            gathered.append(p + 3, length);
        }
    });

    QStringList names;
    const char* p = records.constData();
    const char* const end = p + records.size();
    while (p < end) {
        const auto tag = static_cast<unsigned char>(*p++);
        switch (tag) {
        // Text items carry a 2-byte length; only user names are kept.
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
        // Numeric items are 4 bytes with no length, and they are skipped.
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin:
            if (end - p < 4)
                Fail(QStringLiteral("Malformed user list reply"));
            p += 4;
            break;
        default:
            // Any other tag fails the whole list rather than guessing its length.
            Fail(QStringLiteral("Unexpected item %1 in the user list").arg(tag));
        }
    }
    return names;
}

void TIBSecurityService::AddUser(const QString& userName, const QString& password)
{
    ib::ParamBuffer spb({isc_action_svc_add_user});
    // Name and password are sent as WIN1250, each with a 2-byte length.
    spb.AddString2(isc_spb_sec_username, EncodeCp1250(userName));
    spb.AddString2(isc_spb_sec_password, EncodeCp1250(password));
    StartRaw(spb.Bytes());
    WaitForEnd();
}
