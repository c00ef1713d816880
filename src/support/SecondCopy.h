#pragma once
// The second copy of an archive in another folder (a mounted network share, a removable
// drive). The copy is written under a temporary name in the target folder, flushed to
// its disk and only then renamed to the archive's name, so the folder holds the whole
// archive or nothing of it; a copy of the same name that was there before stays as it
// was when the new one cannot be made.
//
// With a password the copy is no byte copy but an archive of the same entries, each
// encrypted with WinZip AES-256 (which common archive tools open), read back with the
// password before it takes its name: the folder may be a share or a drive that leaves
// the office.
//
// The folder keeps its own list of the automatic copies made there,
// "QXMentes-masodpeldanyok.lst", and its retention deletes only copies on that list,
// as the automatic folder's does (Retention.h).

#include "support/Retention.h"

#include <QString>
#include <functional>

inline const QString kSecondCopyList = QStringLiteral("QXMentes-masodpeldanyok.lst");

// Copies the file into folder under its own name and returns the copy's path. Throws
// EInOutError with a Hungarian reason when the folder is missing, lacks the room, or a
// read or write fails; the temporary file is gone then. progress gets 0..100.
QString CopyToSecondFolder(const QString& source, const QString& folder, const std::function<void(int percent)>& progress = {});

// The same, encrypted with the password (not empty). Throws EInOutError as above, and
// when the copy does not read back whole.
QString EncryptToSecondFolder(const QString& source, const QString& folder, const QString& password,
                              const std::function<void(int percent)>& progress = {});

// An automatic copy made in folder (its file name) joins the folder's list; throws
// EInOutError when the list cannot be written.
void RecordSecondCopy(const QString& folder, const QString& copyName);

// Deletes the oldest listed copies so that `keep` of them stay (0 or less: all stay).
TPruneResult PruneSecondCopies(const QString& folder, int keep);
