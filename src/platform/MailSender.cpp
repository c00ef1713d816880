/*
 * Builds one plain-text mail in memory and sends it over SMTP through libcurl. ComposeMail writes
 * the headers and a base64 UTF-8 body with CRLF line ends: the date, the sender with an optional
 * display name, the recipients, the subject (as encoded words when it is not printable ASCII) and
 * a random Message-ID. SendMail first checks the settings and every address. It then gives the
 * composed bytes to libcurl through TUpload's read callback, with the recipients as a curl_slist.
 * Every failure comes back as a Hungarian sentence instead of an exception.
 */
#include "platform/MailSender.h"

#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace {

constexpr qsizetype kBase64LineLength = 76;
// An encoded word is at most 75 characters: "=?UTF-8?B?" and "?=" leave 63 for base64,
// which is 45 bytes of text.
constexpr qsizetype kEncodedWordBytes = 45;

bool IsAscii(const QString& text)
{
    // Only 0x20 to 0x7E counts, so a tab or DEL also sends the text into encoded words; an empty
    // text counts as ASCII and stays plain.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// A header value in RFC 2047 words when it is not plain ASCII, folded between words.
QByteArray HeaderText(const QString& text)
{
    if (IsAscii(text))
        return text.toLatin1();
    QList<QByteArray> words;
    QByteArray chunk;
    // Each character's UTF-8 bytes go whole into one word, since every word must decode on its
    // own. Example: a subject of 30 two-byte letters fills one word with 22 letters (44 bytes; the
    // 23rd would make 46) and a second word with 8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair stays in one word.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        if (chunk.size() + bytes.size() > kEncodedWordBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        // Skips the low surrogate already taken; a lone high surrogate at the end is taken alone.
        i += length - 1;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray result;
    for (const QByteArray& word : words) {
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?UTF-8?B?" + word.toBase64() + "?=";
    }
    return result;
}

// The display name as a quoted string (ASCII) or as encoded words.
QByteArray DisplayName(const QString& name)
{
    if (!IsAscii(name))
        return HeaderText(name);
    QString quoted = name;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for the quotes
    // are not doubled again.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

// The body: "\n" line ends become CRLF, then base64 in lines of 76.
QByteArray BodyText(const QString& body)
{
    QString text = body;
    // CRLF becomes LF first, so it is not counted as two line ends; a lone CR then counts as one.
    // Example: "a\r\nb\rc" becomes "a\r\nb\r\nc\r\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // An empty body still becomes one CRLF, so the encoded body is never empty.
    if (!text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    const QByteArray encoded = text.toUtf8().toBase64();
    QByteArray result;
    for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength)
        result += encoded.mid(i, kBase64LineLength) + "\r\n";
    return result;
}

void InitCurlOnce()
{
    static std::once_flag once;
    // call_once lets concurrent first sends initialise libcurl only once per process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The message handed to the library piece by piece.
struct TUpload {
    QByteArray bytes;
    qsizetype offset = 0;

    // Gives libcurl at most what its buffer holds, capped at 1 MiB, from the current offset;
    // returning 0 after the last byte ends the upload.
    static size_t Read(char* buffer, size_t size, size_t count, void* self)
    {
        auto& upload = *static_cast<TUpload*>(self);
        const qsizetype room = static_cast<qsizetype>(std::min(size * count, static_cast<size_t>(1) << 20));
        const qsizetype length = std::min(room, upload.bytes.size() - upload.offset);
        std::copy_n(upload.bytes.constData() + upload.offset, length, buffer);
        upload.offset += length;
        return static_cast<size_t>(length);
    }
};

QString HostForUrl(const QString& host)
{
    // An IPv6 address has colons, so it is bracketed to keep it apart from the port: "::1" becomes
    // "[::1]".
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

// What the machine calls itself when it greets the server: letters, digits, "-" and ".".
QString HeloName(const QString& name)
{
    QString result;
    for (const QChar c : name) {
        // Keeps only ASCII letters and digits, "-" and "." so that "Szerver ő_1" becomes
        // "Szerver1"; a name with none of these becomes "localhost".
        if ((c.unicode() < 0x80 && c.isLetterOrNumber()) || c == QLatin1Char('-') || c == QLatin1Char('.'))
            result += c;
    }
    return result.isEmpty() ? QStringLiteral("localhost") : result;
}

}  // namespace

int TSmtpSettings::EffectivePort() const
{
    // A positive port wins; otherwise the port follows the security mode.
    if (port > 0)
        return port;
    switch (security) {
    case TSmtpSecurity::StartTls:
        return 587;
    case TSmtpSecurity::Tls:
        return 465;
    case TSmtpSecurity::None:
        break;
    }
    return 25;
}

QString TSmtpSettings::Url() const
{
    // Only implicit TLS uses "smtps"; STARTTLS uses a plain "smtp" URL and is demanded separately
    // in SendMail.
    return QStringLiteral("%1://%2:%3")
        .arg(security == TSmtpSecurity::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp"), HostForUrl(host))
        .arg(EffectivePort());
}

bool IsMailAddress(const QString& text)
{
    // Needs exactly one "@", not at either end; the parts around it are not checked further, so
    // "a@b" passes and an empty text fails.
    if (text.count(QLatin1Char('@')) != 1 || text.startsWith(QLatin1Char('@')) || text.endsWith(QLatin1Char('@')))
        return false;
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x7F || c == QLatin1Char('<') || c == QLatin1Char('>') ||
               c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('"');
    });
}

QByteArray ComposeMail(const TMailMessage& message, const QDateTime& date, const QString& messageIdDomain)
{
    // ComposeMail checks no address itself; SendMail checks them before calling it.
    QByteArray from = message.from.toUtf8();
    if (!message.fromName.isEmpty())
        from = DisplayName(message.fromName) + " <" + from + '>';
    QByteArray mail;
    mail += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "From: " + from + "\r\n";
    mail += "To: " + message.to.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    mail += "Subject: " + HeaderText(message.subject) + "\r\n";
    // A fresh UUID each call gives every mail its own Message-ID; HeloName keeps the domain part
    // to allowed characters.
    mail += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
            HeloName(messageIdDomain).toLatin1() + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    mail += "\r\n";
    mail += BodyText(message.body);
    return mail;
}

QString SendMail(const TSmtpSettings& settings, const TMailMessage& message, const QString& heloName)
{
    const QString url = settings.Url();
    auto failed = [&url](const QString& why) { return QStringLiteral("Az e-mail nem ment el (%1): %2").arg(url, why); };
    // The checks run before any libcurl work, and the first failing one decides the message.
    if (settings.host.isEmpty())
        return failed(QStringLiteral("nincs megadva SMTP-kiszolgáló."));
    if (!IsMailAddress(message.from))
        return failed(QStringLiteral("a feladó címe (%1) nem e-mail-cím.").arg(message.from));
    if (message.to.isEmpty())
        return failed(QStringLiteral("nincs címzett."));
    for (const QString& to : message.to) {
        if (!IsMailAddress(to))
            return failed(QStringLiteral("a címzett (%1) nem e-mail-cím.").arg(to));
    }

    InitCurlOnce();
    // The handle is cleaned up on every return below.
    const std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        return failed(QStringLiteral("a levélküldő könyvtár nem indult el."));
    CURL* const handle = curl.get();

    std::unique_ptr<curl_slist, TSlistDeleter> recipients;
    for (const QString& to : message.to) {
        // curl_slist_append returns null and leaves the old list intact when it fails. Taking the
        // head out and putting back whichever list is valid keeps it owned, so it is freed on the
        // out-of-memory return.
        curl_slist* const head = recipients.release();
        curl_slist* const list = curl_slist_append(head, ('<' + to.toUtf8() + '>').constData());
        recipients.reset(list != nullptr ? list : head);
        if (list == nullptr)
            return failed(QStringLiteral("kevés a memória."));
    }

    TUpload upload{ComposeMail(message, QDateTime::currentDateTime(), heloName), 0};
    // libcurl sends the path after the slash of an SMTP URL as the name in EHLO/HELO.
    const QByteArray urlBytes = (url + QLatin1Char('/') + HeloName(heloName)).toUtf8();
    const QByteArray fromBytes = '<' + message.from.toUtf8() + '>';
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    const QByteArray caFile = settings.caFile.toLocal8Bit();
    // Zeroed, so that an error without detail from libcurl leaves it empty and the fallback below
    // applies.
    std::array<char, CURL_ERROR_SIZE> errorText{};

    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    // Only SMTP and SMTPS are accepted as the URL's scheme.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // libcurl then uses no signals, which its timeouts need in a program with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText.data());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutSeconds) * 1000L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeoutSeconds) * 1000L);
    if (settings.security == TSmtpSecurity::StartTls)
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    // A login is made only with a user name; without one the password is not passed.
    if (!user.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, fromBytes.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &TUpload::Read);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.bytes.size()));

    // Blocks until the server accepts or refuses the mail or a timeout ends the transfer.
    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_OK)
        return {};
    // The error buffer's detailed text is preferred, with its trailing line end trimmed; the
    // general text for the code is used when the buffer is empty.
    QString why = QString::fromUtf8(errorText.data()).trimmed();
    if (why.isEmpty())
        why = QString::fromUtf8(curl_easy_strerror(result));
    return failed(why);
}
