#pragma once
// Parameter buffers of the ISC API (DPB, attach SPB, service start SPB) and the
// parameter lines ("name=value") that the connection components carry.

#include "platform/TextCodec.h"
#include "platform/firebird/IBError.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace ib {

class ParamBuffer {
public:
    explicit ParamBuffer(std::initializer_list<unsigned char> header)
    {
        for (unsigned char byte : header)
            AddByte(byte);
    }

    void AddByte(unsigned char byte) { m_bytes.append(static_cast<char>(byte)); }

    void AddInt32(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            AddByte(static_cast<unsigned char>((value >> shift) & 0xFFu));
    }

    // DPB and attach-SPB items: tag, 1-byte length, value.
    void AddString1(unsigned char tag, const QByteArray& value)
    {
        if (value.size() > 255)
            throw EIBError(QStringLiteral("Parameter value too long (%1 bytes)").arg(value.size()), 0);
        AddByte(tag);
        AddByte(static_cast<unsigned char>(value.size()));
        m_bytes.append(value);
    }
    void AddInt1(unsigned char tag, std::uint32_t value)
    {
        AddByte(tag);
        AddByte(4);
        AddInt32(value);
    }

    // Service start items: tag, 2-byte length, value; integers are 4 bytes, no length.
    void AddString2(unsigned char tag, const QByteArray& value)
    {
        if (value.size() > 0xFFFF)
            throw EIBError(QStringLiteral("Parameter value too long (%1 bytes)").arg(value.size()), 0);
        AddByte(tag);
        const auto length = static_cast<std::uint32_t>(value.size());
        AddByte(static_cast<unsigned char>(length & 0xFFu));
        AddByte(static_cast<unsigned char>((length >> 8) & 0xFFu));
        m_bytes.append(value);
    }
    void AddInt2(unsigned char tag, std::uint32_t value)
    {
        AddByte(tag);
        AddInt32(value);
    }

    const QByteArray& Bytes() const { return m_bytes; }
    const char* Data() const { return m_bytes.constData(); }
    short ShortLength() const { return static_cast<short>(m_bytes.size()); }
    unsigned short UShortLength() const { return static_cast<unsigned short>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

// The value of a "name=value" line, names compared without regard to case; the last
// line of a name wins.
inline std::optional<QString> ParamValue(const QStringList& params, const QString& name)
{
    std::optional<QString> result;
    for (const QString& line : params) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            result = eq < 0 ? QString() : line.mid(eq + 1);
    }
    return result;
}

// Paths on the server's disk and host names travel as UTF-8 (flagged as such), which
// the server converts to its file system's encoding.
inline QByteArray PathBytes(const QString& path) { return path.toUtf8(); }

// Server texts (messages, service output) carry file and user names in whatever form
// the server had them: UTF-8 when they are valid UTF-8, otherwise WIN1250.
inline QString DecodeServerText(const QByteArray& bytes)
{
    return IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : DecodeCp1250(bytes);
}

// Little-endian integers in info replies.
inline std::uint32_t ReadUInt(const char* p, int length)
{
    std::uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

}  // namespace ib
