#pragma once
// One plain-text mail through an SMTP server (libcurl): without encryption, with
// STARTTLS, or over implicit TLS, optionally with a login. The server's certificate is
// checked against the system's authorities (or the given file of them) and its name.
// The subject and the body are UTF-8 (the subject as RFC 2047 words, the body in
// base64), so that Hungarian text arrives whole through any server.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

enum class TSmtpSecurity { None, StartTls, Tls };

struct TSmtpSettings {
    QString host;                   // a name, an IPv4 address or an IPv6 address (no brackets)
    int port = 0;                   // 0: 25, 587 (STARTTLS) or 465 (TLS)
    TSmtpSecurity security = TSmtpSecurity::None;
    QString user;                   // empty: no login
    QString password;
    QString caFile;                 // PEM certificates to trust; empty: the system's
    int connectTimeoutSeconds = 10;
    int totalTimeoutSeconds = 20;   // the whole exchange, connection included

    int EffectivePort() const;
    // "smtp://host:port", "smtps://host:port": for messages.
    QString Url() const;
};

struct TMailMessage {
    QString from;                   // an address
    QStringList to;                 // addresses
    QString fromName;               // shown beside the sender's address (may be empty)
    QString subject;
    QString body;                   // lines separated by "\n"
};

// The message as it travels: headers and a base64 body, lines ended by CRLF.
// messageIdDomain names this machine in the Message-ID.
QByteArray ComposeMail(const TMailMessage& message, const QDateTime& date, const QString& messageIdDomain);

// Whether the text can stand as an address in the envelope and the headers: one "@",
// no blanks, no control characters, no brackets or commas.
bool IsMailAddress(const QString& text);

// Sends the message; returns an empty text when the server took it, otherwise why not
// (a Hungarian sentence naming the server, with the library's own text). Never throws;
// never takes longer than the settings' total timeout. heloName is this machine's name
// as it greets the server.
QString SendMail(const TSmtpSettings& settings, const TMailMessage& message, const QString& heloName);
