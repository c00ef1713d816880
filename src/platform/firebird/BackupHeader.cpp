#include "platform/firebird/BackupHeader.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr unsigned char kHeaderRecord = 0;
constexpr unsigned char kDatabaseRecord = 14;
constexpr unsigned char kEndOfRecord = 0;
constexpr unsigned char kFormatAttribute = 2;
constexpr unsigned char kPageSizeAttribute = 5;
constexpr unsigned char kDatabaseFileAttribute = 7;
// Tags are small numbers; a name is text. A value followed by a byte that cannot be a
// tag is a name longer than its length byte says.
constexpr unsigned char kFirstTextByte = 0x20;

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool AtEnd() const { return m_pos >= m_bytes.size(); }
    unsigned char Byte(qsizetype at) const { return static_cast<unsigned char>(m_bytes.at(at)); }

    std::optional<unsigned char> Next()
    {
        if (AtEnd())
            return std::nullopt;
        return Byte(m_pos++);
    }

    // One attribute's value, after its tag: the length byte, then the value. With
    // longNames, a value that the next byte shows to go on takes 256 bytes more, as
    // often as needed.
    std::optional<QByteArray> Value(bool longNames)
    {
        const auto lengthByte = Next();
        if (!lengthByte)
            return std::nullopt;
        qsizetype length = *lengthByte;
        if (longNames) {
            while (m_pos + length < m_bytes.size() && Byte(m_pos + length) >= kFirstTextByte)
                length += 256;
        }
        if (length > m_bytes.size() - m_pos)
            return std::nullopt;
        const QByteArray value = m_bytes.mid(m_pos, length);
        m_pos += length;
        return value;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

std::optional<qint64> Number(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 4)
        return std::nullopt;
    qint64 number = 0;
    for (qsizetype i = value.size() - 1; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(value.at(i));
    return number;
}

}  // namespace

bool IsPageSize(qint64 value)
{
    return value >= 1024 && value <= 65536 && (value & (value - 1)) == 0;
}

namespace {

struct THead {
    QByteArray databaseFile;           // attribute 7 of the header record
    std::optional<int> pageSize;       // attribute 5 of the database record, when sensible
};

// The header record and the database record up to its page size; nothing when the
// bytes are no backup header this reader knows.
std::optional<THead> ReadHead(const QByteArray& bytes)
{
    Reader reader(bytes);
    if (reader.Next() != kHeaderRecord)
        return std::nullopt;
    THead head;
    // The header must name a backup format: a file of some other kind rarely does.
    bool formatSeen = false;
    for (;;) {
        const auto tag = reader.Next();
        if (!tag || *tag >= kFirstTextByte)
            return std::nullopt;
        if (*tag == kEndOfRecord)
            break;
        const auto value = reader.Value(true);
        if (!value)
            return std::nullopt;
        if (*tag == kFormatAttribute) {
            const auto format = Number(*value);
            if (!format || *format < 1 || *format > 255)
                return std::nullopt;
            formatSeen = true;
        } else if (*tag == kDatabaseFileAttribute) {
            head.databaseFile = *value;
        }
    }
    if (!formatSeen || reader.Next() != kDatabaseRecord)
        return std::nullopt;
    for (;;) {
        const auto tag = reader.Next();
        if (!tag || *tag == kEndOfRecord)
            return head;
        const auto value = reader.Value(false);
        if (!value)
            return head;
        if (*tag == kPageSizeAttribute) {
            const auto pageSize = Number(*value);
            if (pageSize && value->size() == 4 && IsPageSize(*pageSize))
                head.pageSize = static_cast<int>(*pageSize);
            return head;
        }
    }
}

}  // namespace

std::optional<int> BackupPageSize(const QByteArray& head)
{
    const auto read = ReadHead(head);
    return read ? read->pageSize : std::nullopt;
}

std::optional<QString> BackupSourceDatabase(const QByteArray& head)
{
    const auto read = ReadHead(head);
    if (!read || !read->pageSize || read->databaseFile.isEmpty())
        return std::nullopt;
    return IsValidUtf8(read->databaseFile) ? QString::fromUtf8(read->databaseFile) : DecodeCp1250(read->databaseFile);
}

std::optional<int> BackupFilePageSize(const QString& path)
{
    // A regular file only: a device or a pipe could block or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return BackupPageSize(file.read(kBackupHeadBytes));
}
