#pragma once
// A real SMTP server on 127.0.0.1 for the tests: Debian's aiosmtpd (python3-aiosmtpd),
// run as a child process that stores every mail it takes in a maildir. With STARTTLS or
// implicit TLS it presents a self-signed certificate for 127.0.0.1 made by openssl,
// which the client is told to trust ([Alerts] SmtpCaFile=). A STARTTLS server refuses
// mail before the TLS handshake.
//
// A test that needs it fails when it cannot start (Error() says why); it never skips.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>

class SmtpTestServer {
public:
    enum class Security { None, StartTls, Tls };

    // Starts the server with its files in dir (made when missing).
    SmtpTestServer(const QString& dir, Security security);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Empty when the server answers; otherwise why it does not.
    const QString& Error() const { return m_error; }
    int Port() const { return m_port; }
    QString ServerSetting() const;                 // "127.0.0.1:PORT"
    QString SecuritySetting() const;               // "none", "starttls", "tls"
    QString CaFile() const { return m_certificate; }
    // The [Alerts] lines that send to this server (with a blank SmtpCaFile= without TLS).
    QByteArray AlertsSettings(const QString& mailTo) const;

    // The mails taken so far, as stored (headers and body), oldest first.
    QList<QByteArray> Mails() const;
    // Waits until at least count mails are there, at most timeoutMs.
    bool WaitForMails(int count, int timeoutMs = 10000) const;

private:
    QString m_dir;
    QString m_maildir;
    QString m_certificate;
    Security m_security;
    int m_port = 0;
    QString m_error;
    std::unique_ptr<QProcess> m_process;
};

// Parts of a stored mail, decoded: a header (folded lines joined, RFC 2047 UTF-8 words
// decoded) and the text body (base64 or as it stands).
QString MailHeader(const QByteArray& mail, const QString& name);
QString MailBody(const QByteArray& mail);
