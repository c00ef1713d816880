#pragma once
// Every file the program writes is written whole to a temporary file beside it,
// fsynced and renamed into place (DurableFile.h), so a crash, a power cut or a full
// disk never leaves half a file.

#include <QByteArray>
#include <QString>

// Throws EInOutError with a readable message when the file cannot be written.
void WriteFileAtomic(const QString& path, const QByteArray& content);

// Reads a whole file; std::nullopt-like: returns false when it does not exist or
// cannot be read.
bool ReadWholeFile(const QString& path, QByteArray& content);
