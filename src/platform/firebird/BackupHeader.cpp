#include "platform/firebird/BackupHeader.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr unsigned char kHeaderRecord = 0;
constexpr unsigned char kDatabaseRecord = 14;
constexpr unsigned char kEndOfRecord = 0;
constexpr unsigned char kFormatAttribute = 2;
constexpr unsigned char kDatabaseNameAttribute = 7;
constexpr unsigned char kPageSizeAttribute = 5;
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

// The backup header record; the database's name when it holds one.
bool ReadHeaderRecord(Reader& reader, QByteArray& databaseName)
{
    if (reader.Next() != kHeaderRecord)
        return false;
    // The header must name a backup format: a file of some other kind rarely does.
    bool formatSeen = false;
    for (;;) {
        const auto tag = reader.Next();
        if (!tag || *tag >= kFirstTextByte)
            return false;
        if (*tag == kEndOfRecord)
            return formatSeen;
        const auto value = reader.Value(true);
        if (!value)
            return false;
        if (*tag == kFormatAttribute) {
            const auto format = Number(*value);
            if (!format || *format < 1 || *format > 255)
                return false;
            formatSeen = true;
        } else if (*tag == kDatabaseNameAttribute) {
            databaseName = *value;
        }
    }
}

std::optional<QByteArray> ReadHead(const QString& path)
{
    // A regular file only: a device or a pipe could block or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(kBackupHeadBytes);
}

}  // namespace

bool IsPageSize(qint64 value)
{
    return value >= 1024 && value <= 65536 && (value & (value - 1)) == 0;
}

std::optional<int> BackupPageSize(const QByteArray& head)
{
    Reader reader(head);
    QByteArray databaseName;
    if (!ReadHeaderRecord(reader, databaseName) || reader.Next() != kDatabaseRecord)
        return std::nullopt;
    for (;;) {
        const auto tag = reader.Next();
        if (!tag || *tag == kEndOfRecord)
            return std::nullopt;
        const auto value = reader.Value(false);
        if (!value)
            return std::nullopt;
        if (*tag == kPageSizeAttribute) {
            const auto pageSize = Number(*value);
            if (!pageSize || value->size() != 4 || !IsPageSize(*pageSize))
                return std::nullopt;
            return static_cast<int>(*pageSize);
        }
    }
}

std::optional<QString> BackupSourceDatabase(const QByteArray& head)
{
    Reader reader(head);
    QByteArray databaseName;
    if (!ReadHeaderRecord(reader, databaseName))
        return std::nullopt;
    // As the server's file system spells it: UTF-8 on Linux, the ANSI code page on
    // Windows.
    const QString name = DecodeFileText(databaseName).text;
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<int> BackupFilePageSize(const QString& path)
{
    const auto head = ReadHead(path);
    return head ? BackupPageSize(*head) : std::nullopt;
}

std::optional<QString> BackupFileSourceDatabase(const QString& path)
{
    const auto head = ReadHead(path);
    return head ? BackupSourceDatabase(*head) : std::nullopt;
}
