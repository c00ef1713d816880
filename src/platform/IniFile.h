#pragma once
// INI files ("Tarlom.ini", "TarlomServer.ini", "QXMentes.ini"). Sections and keys
// match without regard to case; an update rewrites only the values it sets and keeps
// every other line, comment and order; a missing file reads as all keys absent.
// The file keeps the encoding it was read in (UTF-8 or code page 1250); a new file is
// written in DefaultEncoding. Writes are atomic.

#include "platform/TextCodec.h"
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    explicit TIniFile(QString fileName, TTextEncoding defaultEncoding = TTextEncoding::Cp1250);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // An integer in decimal; the default when absent or not a number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // "True"/"False" (any case) and integers (0 false, else true).
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    bool ValueExists(const QString& section, const QString& key) const;
    bool SectionExists(const QString& section) const;

    // Each write saves the file at once (atomically). Throws EInOutError on failure.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);  // "True"/"False"

    // Several writes saved once: BeginUpdate(); Write...; EndUpdate() saves.
    void BeginUpdate();
    void EndUpdate();

    // Re-reads the file from disk.
    void Reload();

private:
    struct Line {
        QString text;      // the raw line as read (without line end)
        QString section;   // lower-case section the line belongs to
        QString key;       // lower-case key for key lines, empty otherwise
        bool isSection = false;
    };
    void Parse(const QString& text);
    void Save();
    int FindKeyLine(const QString& section, const QString& key) const;

    QString m_fileName;
    TTextEncoding m_encoding;
    QString m_lineEnd = QStringLiteral("\r\n");
    std::vector<Line> m_lines;
    int m_updateDepth = 0;
    bool m_dirty = false;
};
