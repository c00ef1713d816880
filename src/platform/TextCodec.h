#pragma once
// Text encodings. Files are read as UTF-8 when they are valid UTF-8, otherwise as code
// page 1250; the database connection speaks WIN1250.

#include <QByteArray>
#include <QString>

enum class TTextEncoding { Utf8, Cp1250 };

struct TDecodedText {
    QString text;
    TTextEncoding encoding = TTextEncoding::Utf8;
};

bool IsValidUtf8(const QByteArray& bytes);
TDecodedText DecodeFileText(const QByteArray& bytes);  // drops a UTF-8 BOM
// As above, but bytes that are all ASCII (both encodings read them alike) report
// asciiEncoding, so that a rewrite keeps the encoding the file is meant to have.
TDecodedText DecodeFileText(const QByteArray& bytes, TTextEncoding asciiEncoding);
QString DecodeCp1250(const QByteArray& bytes);
// Characters without a code page 1250 form become "?".
QByteArray EncodeCp1250(const QString& text);
QByteArray EncodeText(const QString& text, TTextEncoding encoding);
