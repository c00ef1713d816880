/*
 * Sends backup alerts by e-mail and through an external command, and writes each sending to the
 * operation log. ReadAlertSettings turns the [Alerts] section of QXMentes.ini into settings and
 * records a bad mail setting as text instead of throwing. ComposeAlert builds the subject and body
 * from the alert and the log's last successful backup. SendAlertText runs the mail on its own
 * thread while the command runs on the calling thread, then joins them. SendBackupAlert chains
 * these and logs the outcome, and RunTestAlert prints one line per channel for a test alert.
 */
#include "support/Alerts.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "platform/IniFile.h"
#include "support/Locale.h"
#include "support/OperationLog.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <optional>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy.mm.dd hh:nn:ss");
// Applied in ReadAlertSettings; SendAlertText lowers it further when the caller's time limit is
// shorter.
constexpr int kMailConnectTimeoutSeconds = 10;
// What of the command's error output goes into the message.
constexpr qsizetype kCommandOutputLimit = 500;

// The subject word and the first body line of one alert kind.
struct TKindTexts {
    QString subject;
    QString headline;
};

// A value outside the four kinds gets empty texts.
TKindTexts KindTexts(TAlertKind kind)
{
    switch (kind) {
    case TAlertKind::Failed:
        return {QStringLiteral("Sikertelen mentés"), QStringLiteral("A mentés nem sikerült.")};
    case TAlertKind::Missed:
        return {QStringLiteral("Elmaradt mentés"), QStringLiteral("Az ütemezett mentés elmaradt.")};
    case TAlertKind::Warning:
        return {QStringLiteral("Mentés figyelmeztetéssel"), QStringLiteral("A mentés elkészült, de figyelmeztetést adott.")};
    case TAlertKind::Test:
        return {QStringLiteral("Próbaüzenet"), QStringLiteral("Ez a QXMentes próbaüzenete: a riasztások ezen az úton célba érnek.")};
    }
    return {};
}

// "\r\n" is replaced before a lone '\r', so that a CRLF becomes one line break and not two.
QString Lines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.trimmed();
}

// "host", "host:port", "[v6]", "[v6]:port"; a bare IPv6 address (several colons) is a
// host alone. std::nullopt when the port is not a port.
std::optional<std::pair<QString, int>> ParseServer(const QString& text)
{
    // A bracketed IPv6 address with an optional port of one to five digits, e.g. "[::1]:25" gives
    // host "::1" and port 25.
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]+)\\](?::(\\d{1,5}))?$"));
    // A host without colons or brackets, with an optional port.
    static const QRegularExpression named(QStringLiteral("^([^:\\[\\]]+)(?::(\\d{1,5}))?$"));
    QRegularExpressionMatch match = bracketed.match(text);
    if (!match.hasMatch())
        match = named.match(text);
    if (!match.hasMatch()) {
        // Neither form matched: text with more than one colon and no bracket, such as "fe80::1",
        // is taken as a bare IPv6 host with port 0. A single colon followed by a non-number, as in
        // "host:abc", gives std::nullopt.
        if (text.count(QLatin1Char(':')) > 1 && !text.contains(QLatin1Char('[')))
            return std::make_pair(text, 0);
        return std::nullopt;
    }
    // Port 0 stands for no port given.
    int port = 0;
    if (match.hasCaptured(2)) {
        port = match.captured(2).toInt();
        // Five digits can still be too large: "mail:99999" gives std::nullopt.
        if (port < 1 || port > 65535)
            return std::nullopt;
    }
    return std::make_pair(match.captured(1), port);
}

// The host name, followed by its addresses in parentheses when any are known.
QString MachineText()
{
    QString text = GetLocalHostName();
    const std::optional<QStringList> addresses = GetLocalIPList();
    if (addresses && !addresses->isEmpty())
        text += QStringLiteral(" (%1)").arg(addresses->join(QStringLiteral(", ")));
    return text;
}

QString MailTarget(const TAlertSettings& settings)
{
    // Shows the parsed host's URL, or the raw SmtpServer text when parsing left no host.
    return QStringLiteral("%1 → %2").arg(settings.smtp.host.isEmpty() ? settings.smtpServer : settings.smtp.Url(),
                                          settings.mailTo.join(QStringLiteral(", ")));
}

// A command and its process group, run with a limit.
QString RunCommand(const QString& command, TAlertKind kind, const QString& text, int timeLimitSeconds)
{
    // Returns an empty string on success, otherwise an error text naming the command. The command
    // gets the kind word as its only argument and the alert text on stdin; its stdout is discarded
    // and only its stderr is kept.
    const QString label = QStringLiteral("Az AlertCommand (%1)").arg(command);
    QProcess process;
    process.setProgram(command);
    process.setArguments({AlertKindArgument(kind)});
    process.setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so that a command that does not end is killed with
    // whatever it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The clock starts before the process starts, so that the time spent starting counts against
    // the same limit.
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(timeLimitSeconds * 1000))
        return QStringLiteral("%1 nem indult el: %2").arg(label, process.errorString());
    process.write(text.toUtf8());
    process.closeWriteChannel();
    // The time still left, never negative: with a 30 s limit and a start that took 1200 ms, 28800
    // ms remain.
    const qint64 left = std::max<qint64>(timeLimitSeconds * 1000LL - clock.elapsed(), 0);
    // waitForFinished can return false for a process that has already ended, hence the state check
    // before killing anything.
    if (!process.waitForFinished(static_cast<int>(left)) && process.state() != QProcess::NotRunning) {
        const auto pid = static_cast<pid_t>(process.processId());
        if (pid > 0)
            ::kill(-pid, SIGKILL);
        // Also kills the direct child through QProcess and waits briefly, so that it is reaped.
        process.kill();
        process.waitForFinished(2000);
        return QStringLiteral("%1 %2 másodperc alatt sem végzett, ezért leállítottam.").arg(label).arg(timeLimitSeconds);
    }
    QString output = Lines(QString::fromUtf8(process.readAllStandardError()));
    // Error output longer than 500 characters is cut and ends with an ellipsis.
    if (output.size() > kCommandOutputLimit)
        output = output.left(kCommandOutputLimit) + QStringLiteral("…");
    const QString said = output.isEmpty() ? QString() : QStringLiteral(": %1").arg(output);
    // A crash is checked before the exit code, since the exit code says nothing after a crash.
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("%1 összeomlott%2").arg(label, said);
    if (process.exitCode() != 0)
        return QStringLiteral("%1 %2-s kóddal végzett%3").arg(label).arg(process.exitCode()).arg(said);
    return {};
}

}  // namespace

// The word passed to the AlertCommand as its only argument.
QString AlertKindArgument(TAlertKind kind)
{
    switch (kind) {
    case TAlertKind::Failed:
        return QStringLiteral("failed");
    case TAlertKind::Missed:
        return QStringLiteral("missed");
    case TAlertKind::Warning:
        return QStringLiteral("warning");
    case TAlertKind::Test:
        return QStringLiteral("test");
    }
    return {};
}

TAlertSettings ReadAlertSettings(const QString& qxMentesIni)
{
    TAlertSettings settings;
    // Any Exception while reading the file yields default-constructed settings.
    try {
        const TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
        auto read = [&ini](const char* key) { return ini.ReadString(kAlertsSection, QString::fromLatin1(key), QString()).trimmed(); };
        settings.smtpServer = read("SmtpServer");
        settings.smtp.user = read("SmtpUser");
        // The password is not trimmed, so leading and trailing spaces stay part of it.
        settings.smtp.password = ini.ReadString(kAlertsSection, QStringLiteral("SmtpPassword"), QString());
        settings.smtp.caFile = read("SmtpCaFile");
        settings.mailFrom = read("MailFrom");
        // Recipients may be separated by commas or semicolons; entries that are blank after
        // trimming are dropped.
        for (const QString& to : read("MailTo").split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
            if (!to.trimmed().isEmpty())
                settings.mailTo << to.trimmed();
        }
        settings.command = read("AlertCommand");
        // A command path written in double quotes loses the quotes.
        if (settings.command.size() >= 2 && settings.command.startsWith(QLatin1Char('"')) && settings.command.endsWith(QLatin1Char('"')))
            settings.command = settings.command.mid(1, settings.command.size() - 2);

        // Compared in lower case; an unknown value leaves the security at its default and is
        // recorded as the mail settings error.
        const QString security = read("SmtpSecurity").toLower();
        if (security.isEmpty() || security == QStringLiteral("none"))
            settings.smtp.security = TSmtpSecurity::None;
        else if (security == QStringLiteral("starttls"))
            settings.smtp.security = TSmtpSecurity::StartTls;
        else if (security == QStringLiteral("tls"))
            settings.smtp.security = TSmtpSecurity::Tls;
        else
            settings.mailSettingsError = QStringLiteral("Az [Alerts] SmtpSecurity=%1 érték ismeretlen (none, starttls vagy tls lehet).").arg(security);
    } catch (const Exception&) {
        return {};
    }

    if (!settings.smtpServer.isEmpty()) {
        if (const auto server = ParseServer(settings.smtpServer)) {
            settings.smtp.host = server->first;
            settings.smtp.port = server->second;
        } else if (settings.mailSettingsError.isEmpty()) {
            settings.mailSettingsError = QStringLiteral("Az [Alerts] SmtpServer=%1 nem kiszolgáló[:port] alakú.").arg(settings.smtpServer);
        }
    }
    // When mail is configured but SmtpServer or MailTo is missing, that is recorded too, so the
    // e-mail channel reports it instead of failing at send time.
    if (settings.mailSettingsError.isEmpty() && settings.MailConfigured()) {
        if (settings.smtpServer.isEmpty())
            settings.mailSettingsError = QStringLiteral("Az [Alerts] SmtpServer= nincs megadva, így a MailTo= címzettjei nem kapnak levelet.");
        else if (settings.mailTo.isEmpty())
            settings.mailSettingsError = QStringLiteral("Az [Alerts] MailTo= nincs megadva: nincs kinek levelet küldeni.");
    }
    // Default sender: the SMTP user when it is a mail address, otherwise "qxmentes@" plus the host
    // name.
    if (settings.mailFrom.isEmpty())
        settings.mailFrom = IsMailAddress(settings.smtp.user) ? settings.smtp.user : QStringLiteral("qxmentes@") + GetLocalHostName();
    // Set only when reading succeeded, because the failure path returns before this point.
    settings.smtp.connectTimeoutSeconds = kMailConnectTimeoutSeconds;
    settings.smtp.totalTimeoutSeconds = kAlertTimeLimitSeconds;
    return settings;
}

TAlertText ComposeAlert(const QString& programDir, const TAlert& alert)
{
    const TKindTexts texts = KindTexts(alert.kind);
    const QString host = GetLocalHostName();
    // An alert time of 0 means the time of composing.
    const TDateTime time = alert.time != 0 ? alert.time : Now();

    QString last;
    if (const auto record = LastBackupRecord(OperationLogPath(programDir), true)) {
        last = QStringLiteral("%1 (%2)").arg(FormatDateTime(kTimeFormat, record->time), record->kind);
        if (!record->archive.isEmpty())
            last += QStringLiteral(", %1").arg(record->archive);
    } else {
        last = QStringLiteral("a naplóban nincs sikeres mentés");
    }

    QStringList body;
    // Body order: headline, a blank line, the machine, the install folder, the time, the operation
    // and reason when present, the last successful backup, then a "-- " signature.
    body << texts.headline << QString();
    body << QStringLiteral("Gép: %1").arg(MachineText());
    body << QStringLiteral("Telepítési mappa: %1").arg(programDir);
    body << QStringLiteral("Időpont: %1").arg(FormatDateTime(kTimeFormat, time));
    if (!alert.operation.isEmpty())
        body << QStringLiteral("Művelet: %1").arg(alert.operation);
    const QString reason = Lines(alert.reason);
    if (!reason.isEmpty())
        body << QStringLiteral("Ok:") << reason;
    body << QStringLiteral("Utolsó sikeres mentés: %1").arg(last);
    body << QString() << QStringLiteral("-- ") << QStringLiteral("QXMentes");
    return {QStringLiteral("QXMentes: %1 – %2").arg(texts.subject, host), body.join(QLatin1Char('\n'))};
}

bool TAlertResult::Ok() const
{
    // An empty channel list counts as success.
    return std::all_of(channels.cbegin(), channels.cend(), [](const TAlertChannelResult& channel) { return channel.Ok(); });
}

QString TAlertResult::ErrorText() const
{
    QStringList errors;
    for (const TAlertChannelResult& channel : channels) {
        if (!channel.Ok())
            errors << channel.error;
    }
    // One line per failed channel, in channel order.
    return errors.join(QLatin1Char('\n'));
}

TAlertResult SendAlertText(const TAlertSettings& settings, TAlertKind kind, const TAlertText& text, int timeLimitSeconds)
{
    TAlertResult result;
    QString mailError;
    std::thread mailThread;
    // Joins the mail thread on every way out, including an exception from RunCommand, because a
    // joinable std::thread that is destroyed terminates the program.
    struct TJoin {
        std::thread& thread;
        ~TJoin()
        {
            if (thread.joinable())
                thread.join();
        }
    } join{mailThread};
    if (settings.MailConfigured()) {
        // The e-mail channel is pushed first, so front() below refers to it.
        result.channels.push_back({QStringLiteral("e-mail"), MailTarget(settings), settings.mailSettingsError});
        if (settings.mailSettingsError.isEmpty()) {
            TSmtpSettings smtp = settings.smtp;
            // Both mail timeouts are capped by the caller's limit.
            smtp.totalTimeoutSeconds = std::min(smtp.totalTimeoutSeconds, timeLimitSeconds);
            smtp.connectTimeoutSeconds = std::min(smtp.connectTimeoutSeconds, timeLimitSeconds);
            const TMailMessage message{settings.mailFrom, settings.mailTo, QStringLiteral("QXMentes"), text.subject, text.body};
            // The thread sees copies only, and is joined before anything goes.
            mailThread = std::thread([smtp, message, &mailError] { mailError = SendMail(smtp, message, GetLocalHostName()); });
        }
    }
    if (settings.CommandConfigured()) {
        const QString error = RunCommand(settings.command, kind, text.subject + QStringLiteral("\n\n") + text.body, timeLimitSeconds);
        result.channels.push_back({QStringLiteral("AlertCommand"), settings.command, error});
    }
    // The thread exists only when mail was configured and had no settings error, so front() is the
    // e-mail channel here.
    if (mailThread.joinable()) {
        mailThread.join();
        result.channels.front().error = mailError;
    }
    return result;
}

// With nothing configured, returns an empty result, which counts as Ok.
TAlertResult SendBackupAlert(const QString& programDir, const TAlert& alert)
{
    TAlertResult result;
    try {
        const TAlertSettings settings = ReadAlertSettings(programDir + QStringLiteral("QXMentes.ini"));
        if (!settings.AnyConfigured())
            return result;
        // The start time and clock are taken before composing, so the logged duration includes
        // reading the log and composing the message.
        const TDateTime started = Now();
        QElapsedTimer clock;
        clock.start();
        const TAlertText text = ComposeAlert(programDir, alert);
        result = SendAlertText(settings, alert.kind, text);

        TOperationRecord record;
        record.time = started;
        record.machine = GetLocalHostName();
        record.kind = kOpAlert;
        record.archive = text.subject;
        record.durationMs = clock.elapsed();
        record.result = result.Ok() ? TOperationResult::Success : TOperationResult::Failure;
        record.error = result.ErrorText();
        try {
            AppendOperationLog(OperationLogPath(programDir), record);
        } catch (const Exception& error) {
            // A failure to write the log is kept apart in logError and does not change the channel
            // results.
            result.logError = error.Message();
        }
    } catch (const std::exception& error) {
        // Nothing of an alert may reach the backup that it is about.
        result.channels.push_back({QStringLiteral("riasztás"), QString(), ErrorMessageOf(error)});
    }
    return result;
}

// Returns 1 when no alert is configured or any channel failed, otherwise 0; a log write error is
// printed but does not change the return value.
int RunTestAlert(const QString& programDir, QTextStream& out, QTextStream& err)
{
    const TAlertSettings settings = ReadAlertSettings(programDir + QStringLiteral("QXMentes.ini"));
    if (!settings.AnyConfigured()) {
        err << QStringLiteral("Nincs beállítva riasztás: a %1QXMentes.ini [Alerts] szakaszában adja meg az SmtpServer= és "
                              "MailTo=, vagy az AlertCommand= kulcsot.")
                   .arg(programDir)
            << Qt::endl;
        return 1;
    }
    TAlert alert;
    alert.kind = TAlertKind::Test;
    alert.reason = QStringLiteral("Próbaüzenet a QXMentes --test-alert kérésére.");
    const TAlertResult result = SendBackupAlert(programDir, alert);
    for (const TAlertChannelResult& channel : result.channels) {
        if (channel.Ok())
            out << QStringLiteral("%1 (%2): elküldve.").arg(channel.channel, channel.target) << Qt::endl;
        else
            err << QStringLiteral("%1 (%2): %3").arg(channel.channel, channel.target, channel.error) << Qt::endl;
    }
    if (!result.logError.isEmpty())
        err << result.logError << Qt::endl;
    return result.Ok() ? 0 : 1;
}
