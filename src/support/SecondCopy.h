#pragma once
// The second copy of an archive in another folder (a mounted network share, a removable
// drive). The copy is written under a temporary name in the target folder, flushed to
// its disk and only then renamed to the archive's name, so the folder holds the whole
// archive or nothing of it; a copy of the same name that was there before stays as it
// was when the new one cannot be made.

#include <QString>
#include <functional>

// Copies the file into folder under its own name and returns the copy's path. Throws
// EInOutError with a Hungarian reason when the folder is missing, lacks the room, or a
// read or write fails; the temporary file is gone then. progress gets 0..100.
QString CopyToSecondFolder(const QString& source, const QString& folder, const std::function<void(int percent)>& progress = {});
