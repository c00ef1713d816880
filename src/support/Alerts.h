#pragma once
// Alerts that reach someone away from the screen: one message for each backup that
// failed, was missed or left a warning, by e-mail and through a program of the
// operator's choice. Settings in "QXMentes.ini":
//
//   [Alerts]
//   SmtpServer=host[:port]           the mail server ("[::1]:25" for an IPv6 address);
//                                    the port defaults to 25, 587 (starttls), 465 (tls)
//   SmtpSecurity=none|starttls|tls   none when absent
//   SmtpUser=                        a login when given
//   SmtpPassword=
//   SmtpCaFile=                      PEM certificates to trust beside the system's
//                                    authorities (a server with its own certificate)
//   MailFrom=                        the sender; SmtpUser when that is an address,
//                                    otherwise qxmentes@<this machine>
//   MailTo=                          the recipients, separated by commas
//   AlertCommand=                    a program (its path, no arguments) run with the
//                                    alert's text on its standard input and the kind
//                                    ("failed", "missed", "warning", "test") as its
//                                    first argument; exit code 0 means it was told
//
// Sending never throws and never takes longer than a short limit (kAlertTimeLimitSeconds):
// a mail server that does not answer and a command that does not end are given up, a
// command killed with the processes it started. Each alert leaves a line in the
// operation log ("QXMentes.log", kind "riasztás") saying whether it reached every
// channel, and if not, why.

#include "support/DateTime.h"

#include "platform/MailSender.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <vector>

inline const QString kAlertsSection = QStringLiteral("Alerts");
// The operation log's kind of an alert's line.
inline const QString kOpAlert = QStringLiteral("riasztás");
// Mail and command run side by side, each within this limit.
inline constexpr int kAlertTimeLimitSeconds = 20;

enum class TAlertKind { Failed, Missed, Warning, Test };

// The command's first argument: "failed", "missed", "warning", "test".
QString AlertKindArgument(TAlertKind kind);

struct TAlertSettings {
    QString smtpServer;               // as written: host[:port]
    TSmtpSettings smtp;               // host, port, security, login, authorities
    QString mailFrom;                 // the effective sender
    QStringList mailTo;
    QString command;
    // A fault of the mail settings (an unknown SmtpSecurity, a bad port, a server
    // without recipients or recipients without a server): the mail channel then
    // fails with it.
    QString mailSettingsError;

    bool MailConfigured() const { return !smtpServer.isEmpty() || !mailTo.isEmpty(); }
    bool CommandConfigured() const { return !command.isEmpty(); }
    bool AnyConfigured() const { return MailConfigured() || CommandConfigured(); }
};

// Never throws: a file that cannot be read configures nothing.
TAlertSettings ReadAlertSettings(const QString& qxMentesIni);

struct TAlert {
    TAlertKind kind = TAlertKind::Failed;
    QString operation;                // the kind of backup (kOpAutomaticBackup, ...); may be empty
    QString reason;                   // what happened: the error text, lines separated by "\n" or "\r"
    TDateTime time = 0;               // when it happened; 0: now
};

struct TAlertText {
    QString subject;
    QString body;                     // lines separated by "\n"
};

// The subject and body: the event, the machine (name and addresses), the installation
// folder, the time, the reason and the last successful backup of the operation log.
TAlertText ComposeAlert(const QString& programDir, const TAlert& alert);

struct TAlertChannelResult {
    QString channel;                  // "e-mail" or "AlertCommand"
    QString target;                   // "smtp://host:port → a@b, c@d" or the command
    QString error;                    // empty when the channel took the alert
    bool Ok() const { return error.isEmpty(); }
};

struct TAlertResult {
    std::vector<TAlertChannelResult> channels;   // the configured ones: e-mail, then the command
    QString logError;                 // why the operation log did not take the alert's line
    bool Configured() const { return !channels.empty(); }
    bool Ok() const;                  // every configured channel took it (true when none is configured)
    // The errors of the channels that failed, one per line; empty when none failed.
    QString ErrorText() const;
};

// Sends the text through the configured channels side by side: the mail on a thread of
// its own, the command on the calling one, each given up after timeLimitSeconds.
TAlertResult SendAlertText(const TAlertSettings& settings, TAlertKind kind, const TAlertText& text,
                           int timeLimitSeconds = kAlertTimeLimitSeconds);

// The one call for a failed, missed or warned backup, from the window and from every
// command-line mode alike: reads the settings beside the program, composes and sends
// the alert, and notes the result in the operation log. Does nothing when no channel is
// configured. Never throws; blocks at most about kAlertTimeLimitSeconds, so a caller
// with a window runs it off the window thread.
TAlertResult SendBackupAlert(const QString& programDir, const TAlert& alert);

// "QXMentes --test-alert": a test message through every configured channel; each
// channel's outcome on out (taken) or err (failed, or nothing configured). Returns the
// exit code: 0 when every configured channel took it, 1 otherwise.
int RunTestAlert(const QString& programDir, QTextStream& out, QTextStream& err);
