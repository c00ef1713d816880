/*
 * Starts aiosmtpd as a child process on a loopback port and waits until it takes TCP connections.
 * For STARTTLS or TLS it first has openssl make a certificate and key. Any failure goes into
 * m_error and the constructor returns early; it never throws. Mails reads what the Mailbox handler
 * stored under the maildir, and the free functions MailHeader and MailBody split and decode one
 * stored mail.
 */
#include "support/SmtpTestServer.h"

#include "support/FbTestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Debian's interpreter, which has python3-aiosmtpd (not one found first on PATH).
const QString kPython = QStringLiteral("/usr/bin/python3");
constexpr int kStartMs = 15000;

bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Returns an empty string on success; otherwise a message with openssl's merged output, which the
// constructor stores as m_error as it stands. Waits at most 30 s.
QString RunOpenSsl(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QStringLiteral("openssl failed (%1): %2").arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
    return {};
}

// The decoded text of RFC 2047 words (UTF-8, B or Q); blanks between words go.
QString DecodeWords(const QString& value)
{
    // Group 1 is the charset (read but ignored; bytes are always taken as UTF-8), 2 the encoding
    // and 3 the text. The optional trailing blanks match only when another encoded word follows,
    // so "=?UTF-8?Q?a?= =?UTF-8?Q?b?=" gives "ab".
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=(\\s+(?==\\?))?"));
    QString result;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = word.globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Plain text between encoded words is kept as it is.
        result += value.mid(at, match.capturedStart() - at);
        QByteArray bytes = match.captured(3).toLatin1();
        if (match.captured(2).compare(QStringLiteral("B"), Qt::CaseInsensitive) == 0) {
            bytes = QByteArray::fromBase64(bytes);
        } else {
            // In Q encoding "_" stands for a space, and "=XX" is a hex byte: "=C3=A9" gives the
            // UTF-8 bytes of "é".
            bytes.replace('_', ' ');
            bytes = QByteArray::fromPercentEncoding(bytes, '=');
        }
        result += QString::fromUtf8(bytes);
        at = match.capturedEnd();
    }
    return result + value.mid(at);
}

// The headers (unfolded) and the body of a mail.
std::pair<QStringList, QByteArray> Split(const QByteArray& mail)
{
    QByteArray text = mail;
    // With CRLF folded to LF, a single search for "\n\n" finds the end of the headers either way.
    text.replace("\r\n", "\n");
    const qsizetype end = text.indexOf("\n\n");
    // Without a blank line the whole mail counts as headers and the body is empty.
    const QByteArray head = end < 0 ? text : text.left(end);
    QStringList headers;
    for (const QByteArray& line : head.split('\n')) {
        // A line starting with a blank or tab continues the previous header and is joined to it
        // with one space.
        if (!headers.isEmpty() && (line.startsWith(' ') || line.startsWith('\t')))
            headers.last() += QLatin1Char(' ') + QString::fromUtf8(line).trimmed();
        else
            headers << QString::fromUtf8(line);
    }
    return {headers, end < 0 ? QByteArray() : text.mid(end + 2)};
}

}  // namespace

SmtpTestServer::SmtpTestServer(const QString& dir, Security security)
    : m_dir(dir), m_maildir(dir + QStringLiteral("/maildir")), m_security(security)
{
    // On failure no process is started and m_port stays 0; the destructor copes with the null
    // m_process.
    if (!QDir().mkpath(dir)) {
        m_error = QStringLiteral("Cannot make %1").arg(dir);
        return;
    }
    QStringList arguments = {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n")};
    if (security != Security::None) {
        m_certificate = dir + QStringLiteral("/cert.pem");
        const QString key = dir + QStringLiteral("/key.pem");
        m_error = RunOpenSsl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                              QStringLiteral("-keyout"), key, QStringLiteral("-out"), m_certificate, QStringLiteral("-days"),
                              QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                              QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!m_error.isEmpty())
            return;
        if (security == Security::StartTls)
            arguments << QStringLiteral("--tlscert") << m_certificate << QStringLiteral("--tlskey") << key;
        else
            arguments << QStringLiteral("--smtpscert") << m_certificate << QStringLiteral("--smtpskey") << key;
    }
    // The port must be set before ServerSetting() goes into the "-l" argument below.
    m_port = FbTestEnv::ClosedPort();
    arguments << QStringLiteral("-l") << ServerSetting() << QStringLiteral("-c") << QStringLiteral("aiosmtpd.handlers.Mailbox")
              << m_maildir;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(dir + QStringLiteral("/server.log"));
    m_process->start(kPython, arguments);
    // This only proves the interpreter started; whether it listens is checked by the loop below.
    if (!m_process->waitForStarted(kStartMs)) {
        m_error = QStringLiteral("%1 -m aiosmtpd did not start: %2 (tools/install-deps.sh installs python3-aiosmtpd)")
                      .arg(kPython, m_process->errorString());
        return;
    }
    // Polls every 50 ms for up to kStartMs. It gives up at once if the process has exited, and
    // puts the server log in the error.
    const QDeadlineTimer deadline(kStartMs);
    while (!Accepts(m_port)) {
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(dir + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("aiosmtpd does not answer on %1: %2").arg(ServerSetting(), QString::fromUtf8(log.readAll()));
            return;
        }
        QThread::msleep(50);
    }
}

SmtpTestServer::~SmtpTestServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Asks politely first and kills only if the process is still running after 3 s.
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QString SmtpTestServer::ServerSetting() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString SmtpTestServer::SecuritySetting() const
{
    switch (m_security) {
    case Security::StartTls:
        return QStringLiteral("starttls");
    case Security::Tls:
        return QStringLiteral("tls");
    case Security::None:
        break;
    }
    // Also the result for None.
    return QStringLiteral("none");
}

QByteArray SmtpTestServer::AlertsSettings(const QString& mailTo) const
{
    // Without TLS m_certificate was never set, so SmtpCaFile= stays blank.
    return QStringLiteral("[Alerts]\r\nSmtpServer=%1\r\nSmtpSecurity=%2\r\nSmtpCaFile=%3\r\nMailFrom=qxmentes@teszt.example\r\nMailTo=%4\r\n")
        .arg(ServerSetting(), SecuritySetting(), m_certificate, mailTo)
        .toUtf8();
}

QList<QByteArray> SmtpTestServer::Mails() const
{
    // Only delivered mails in "new" are read; a file that cannot be opened is skipped.
    QDir folder(m_maildir + QStringLiteral("/new"));
    QList<QByteArray> mails;
    // Maildir names begin with the time of delivery.
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            mails << file.readAll();
    }
    return mails;
}

bool SmtpTestServer::WaitForMails(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // Re-reads the whole maildir on each 50 ms poll.
    while (Mails().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString MailHeader(const QByteArray& mail, const QString& name)
{
    // The name is matched case-insensitively and the first matching header wins; empty when there
    // is none.
    const QString prefix = name + QLatin1Char(':');
    for (const QString& header : Split(mail).first) {
        if (header.startsWith(prefix, Qt::CaseInsensitive))
            return DecodeWords(header.mid(prefix.size()).trimmed());
    }
    return {};
}

QString MailBody(const QByteArray& mail)
{
    const auto [headers, body] = Split(mail);
    for (const QString& header : headers) {
        // Only the mail's own headers are looked at. The body's line breaks are removed before
        // base64 decoding, and the decoded CRLFs become LF.
        if (header.startsWith(QStringLiteral("Content-Transfer-Encoding:"), Qt::CaseInsensitive) &&
            header.contains(QStringLiteral("base64"), Qt::CaseInsensitive))
            return QString::fromUtf8(QByteArray::fromBase64(QByteArray(body).replace('\n', QByteArray()))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return QString::fromUtf8(body);
}
