#pragma once
// File version text: the value "StringFileInfo\040E04E2\FileVersion" of a Windows
// executable's version resource, or the four-part version that our own Linux
// executable carries in an ELF note (owner "QXMentes", type 1, text "1.0.0.0").
// Bounded readers: hostile or truncated input yields an empty text, never a crash.

#include <QByteArray>
#include <QString>

QString FileVersionText(const QString& path);
QString PeFileVersionText(const QByteArray& image);   // "" when absent
QString ElfFileVersionText(const QByteArray& image);  // "" when absent
