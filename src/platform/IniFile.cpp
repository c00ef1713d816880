#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace {

enum class TLoadResult { Missing, Loaded, Unreadable };

TLoadResult LoadFile(const QString& fileName, QByteArray& bytes)
{
    if (ReadWholeFile(fileName, bytes))
        return TLoadResult::Loaded;
    return QFileInfo::exists(fileName) ? TLoadResult::Unreadable : TLoadResult::Missing;
}

bool IsAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString NameKey(const QString& name)
{
    return name.trimmed().toLower();
}

// A line break inside a name or value would split it into lines of its own and could
// plant sections or keys in the file, so it is written as a blank.
QString SingleLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// The first line may carry the byte order mark of a UTF-8 file; it stays in the text
// (so that a rewrite keeps it) but is no part of the content.
QString Content(const QString& text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1).trimmed() : text.trimmed();
}

QString ValueOf(const QString& lineText)
{
    return lineText.mid(lineText.indexOf(QLatin1Char('=')) + 1).trimmed();
}

// The text of the file, and its encoding in `encoding`: UTF-8 when the bytes are UTF-8,
// else code page 1250. Plain ASCII reads alike in both, so it keeps the encoding in use.
QString DecodeIniText(const QByteArray& bytes, TTextEncoding& encoding)
{
    if (!IsValidUtf8(bytes)) {
        encoding = TTextEncoding::Cp1250;
        return DecodeCp1250(bytes);
    }
    if (!IsAscii(bytes))
        encoding = TTextEncoding::Utf8;
    // QString::fromUtf8 drops a byte order mark; keep it in the text (see Content()) so
    // that a rewrite writes it again.
    QString text = QString::fromUtf8(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    return text;
}

}  // namespace

TIniFile::TIniFile(QString fileName, TTextEncoding defaultEncoding)
    : m_fileName(std::move(fileName)), m_encoding(defaultEncoding)
{
    Reload();
}

void TIniFile::Reload()
{
    QByteArray bytes;
    const TLoadResult result = LoadFile(m_fileName, bytes);
    m_dirty = false;
    if (result != TLoadResult::Loaded) {
        // Missing or unreadable: every key reads as absent. A write to an unreadable
        // file is refused (WriteString) rather than replacing what it holds.
        m_lines.clear();
        m_lineEnd = QStringLiteral("\r\n");
        return;
    }
    Parse(DecodeIniText(bytes, m_encoding));
}

void TIniFile::Parse(const QString& text)
{
    m_lines.clear();
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    m_lineEnd = firstBreak > 0 && text[firstBreak - 1] == QLatin1Char('\r') ? QStringLiteral("\r\n")
              : firstBreak >= 0                                            ? QStringLiteral("\n")
                                                                           : QStringLiteral("\r\n");
    // Splitting at every line break leaves the text after the last one as the final
    // element: empty when the file ends with a line break. Joining the lines with the
    // line end therefore gives the file back unchanged.
    const QStringList rawLines = text.split(QLatin1Char('\n'));
    QString section;
    for (QString raw : rawLines) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        Line line;
        const QString content = Content(raw);
        line.text = std::move(raw);
        if (content.startsWith(QLatin1Char('['))) {
            const qsizetype close = content.indexOf(QLatin1Char(']'));
            section = NameKey(content.mid(1, close < 0 ? -1 : close - 1));
            line.isSection = true;
        } else if (!content.startsWith(QLatin1Char(';')) && !content.startsWith(QLatin1Char('#'))) {
            const qsizetype eq = content.indexOf(QLatin1Char('='));
            if (eq > 0)
                line.key = NameKey(content.left(eq));
        }
        line.section = section;
        m_lines.push_back(std::move(line));
    }
}

int TIniFile::FindKeyLine(const QString& section, const QString& key) const
{
    const QString s = NameKey(section);
    const QString k = NameKey(key);
    if (k.isEmpty())
        return -1;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (!line.isSection && line.section == s && line.key == k)
            return static_cast<int>(i);
    }
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int index = FindKeyLine(section, key);
    if (index < 0)
        return defaultValue;
    QString value = ValueOf(m_lines[static_cast<std::size_t>(index)].text);
    // A value in a matching pair of quotes reads without them, as the system's own INI
    // reader gives it: IBDBPath="C:\Data\tarlom.gdb" is the path, not a quoted text.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    const int value = ReadString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value != 0 : defaultValue;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKeyLine(section, key) >= 0;
}

bool TIniFile::SectionExists(const QString& section) const
{
    const QString s = NameKey(section);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const Line& line) { return line.isSection && line.section == s; });
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Outside a pending batch, start from the file as it is now, so that a change made
    // by another program since our last read is kept (what the profile functions do).
    if (!m_dirty) {
        QByteArray bytes;
        switch (LoadFile(m_fileName, bytes)) {
        case TLoadResult::Unreadable:
            throw EInOutError(QStringLiteral("Cannot read file \"%1\"").arg(m_fileName));
        case TLoadResult::Missing:
            m_lines.clear();
            m_lineEnd = QStringLiteral("\r\n");
            break;
        case TLoadResult::Loaded:
            Parse(DecodeIniText(bytes, m_encoding));
            break;
        }
    }
    const QString sectionName = SingleLine(section).trimmed();
    const QString keyName = SingleLine(key).trimmed();
    const QString newValue = SingleLine(value);
    const QString s = NameKey(sectionName);
    const QString k = NameKey(keyName);

    const int index = FindKeyLine(sectionName, keyName);
    if (index >= 0) {
        Line& line = m_lines[static_cast<std::size_t>(index)];
        if (ValueOf(line.text) == newValue)
            return;
        // Keep the key as spelled in the file and the blanks around "=".
        const qsizetype eq = line.text.indexOf(QLatin1Char('='));
        qsizetype start = eq + 1;
        while (start < line.text.size() && line.text[start].isSpace())
            ++start;
        line.text = line.text.left(start) + newValue;
    } else {
        Line keyLine;
        keyLine.text = keyName + QLatin1Char('=') + newValue;
        keyLine.section = s;
        keyLine.key = k;
        const auto header = std::find_if(m_lines.begin(), m_lines.end(),
                                         [&](const Line& line) { return line.isSection && line.section == s; });
        if (header != m_lines.end()) {
            // After the last key of the section's first occurrence (or its header).
            auto after = header;
            for (auto it = header + 1; it != m_lines.end() && !it->isSection; ++it) {
                if (!it->key.isEmpty())
                    after = it;
            }
            m_lines.insert(after + 1, std::move(keyLine));
        } else {
            Line headerLine;
            headerLine.text = QLatin1Char('[') + sectionName + QLatin1Char(']');
            headerLine.section = s;
            headerLine.isSection = true;
            // Before the empty remainder after the file's last line break; add one when
            // the file does not end with a line break.
            if (m_lines.empty() || !m_lines.back().text.isEmpty()) {
                Line tail;
                tail.section = s;
                m_lines.push_back(std::move(tail));
            }
            const auto at = m_lines.end() - 1;
            const auto inserted = m_lines.insert(at, std::move(headerLine));
            m_lines.insert(inserted + 1, std::move(keyLine));
            m_lines.back().section = s;
        }
    }
    m_dirty = true;
    if (m_updateDepth == 0)
        Save();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TIniFile::BeginUpdate()
{
    ++m_updateDepth;
}

void TIniFile::EndUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0 && m_dirty)
        Save();
}

void TIniFile::Save()
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(m_lines.size()));
    for (const Line& line : m_lines)
        texts.append(line.text);
    WriteFileAtomic(m_fileName, EncodeText(texts.join(m_lineEnd), m_encoding));
    m_dirty = false;
}
