#pragma once
// ZIP archives: pack files under their bare names (Deflate, on every core: see
// ZipWriter.h), list entries and extract them (libzip, any standard ZIP). Archives are
// written to a temporary file beside the target, read back and checked, and renamed
// into place only then. Every routine may run on any thread; progress is called on the
// thread that runs the routine.

#include "platform/Exceptions.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class EZipError : public Exception {
public:
    using Exception::Exception;
};

// An archive with encrypted entries was read without its password, or with another
// one. Nothing was written.
class EZipPassword : public EZipError {
public:
    EZipPassword(QString message, bool missing) : EZipError(std::move(message)), m_missing(missing) {}
    // No password was given (as opposed to a wrong one).
    bool Missing() const noexcept { return m_missing; }

private:
    bool m_missing;
};

// The unpacked files could not be written here (the folder cannot be made, the disk is
// full): says nothing about the archive itself.
class EZipWriteError : public EZipError {
public:
    using EZipError::EZipError;
};

// Whole-archive progress in percent, 0..100 (and the current file's), in steps of a
// hundredth of a percent: on a multi-gigabyte file a whole percent takes seconds.
using TZipProgress = std::function<void(double filePercent, double archivePercent)>;

// Expands the masks ("dir/avconfig_*.ini", plain paths) to existing regular files that
// are not hidden, in mask order, and packs them into archivePath under their bare
// names. Names match without regard to letter case (a plain path takes its exact name
// first). Masks that match nothing are skipped. The written archive is read back (every
// entry's size and CRC) before it takes its place. Throws EZipError on failure; an
// existing archive at archivePath is replaced only on success. Progress moves at least
// every 100 ms.
void ZipCreate(const QString& archivePath, const QStringList& fileMasks, const TZipProgress& progress = {});

// Packs an archive while the files that go last into it are still being written by
// another program: the database server's backup files are packed as the server writes
// them, on a thread of the packer's own. The archive holds what ZipCreate would make of
// the masks followed by the followed files, in the order given. What goes wrong in the
// packing is kept and comes out of Finish.
class TZipPacker {
public:
    TZipPacker(const QString& archivePath, const QStringList& fileMasks);
    // Without a Finish that succeeded the packing is given up and leaves no file.
    ~TZipPacker();
    TZipPacker(const TZipPacker&) = delete;
    TZipPacker& operator=(const TZipPacker&) = delete;

    // The next entry: a file that is being written now (or soon).
    void Follow(const QString& path);
    // Its writer has finished it.
    void Complete(const QString& path);
    // Once every followed file is complete: packs the rest, reads the archive back and
    // puts it in place, as ZipCreate does. Throws EZipError.
    void Finish(const TZipProgress& progress = {});

private:
    struct TState;
    std::unique_ptr<TState> m_state;
    std::thread m_thread;
};

// For tests: runs on each archive that ZipCreate has written, before it is read back.
void SetZipWrittenHookForTesting(std::function<void(const QString& path)> hook);

// Entry names of the archive, in archive order; mask ("*.gbk", case-insensitive) or all.
QStringList ZipListEntries(const QString& archivePath, const QString& mask = QString());

// Extracts the entries whose names match the mask into folder (stored folders ignored);
// returns the paths written. Encrypted entries (WinZip AES) need the password: every
// one of them is tried with it before anything is written, and a missing or wrong one
// throws EZipPassword. A file that cannot be written here throws EZipWriteError; a
// damaged archive EZipError.
QStringList ZipExtract(const QString& archivePath, const QString& folder, const QString& mask,
                       const TZipProgress& progress = {}, const QString& password = QString());

// Whether any entry of the archive is encrypted (so that a restore can ask for the
// password before it starts). Throws EZipError when the archive cannot be read.
bool ZipIsEncrypted(const QString& archivePath);

// An entry as the central directory describes it.
struct TZipEntryInfo {
    QString name;                 // as stored, folders included
    qint64 size = 0;              // unpacked
    bool encrypted = false;
};

// The file entries of the archive, in archive order, without reading their data.
// Throws EZipError.
std::vector<TZipEntryInfo> ZipEntryInfos(const QString& archivePath);

// One entry as ZipTestEntries read it.
struct TZipEntryTest : TZipEntryInfo {
    QByteArray head;              // its first bytes, as many as asked for
    QString error;                // empty: read whole, and its CRC (and the AES authentication) agreed
};

// Reads every entry of the archive whole through libzip, as an unpacking would, without
// writing anything: the local headers must agree with the central directory, and each
// entry must inflate to its size and CRC. Errors of single entries are returned with
// them; an archive that cannot be read at all throws EZipError, a missing or wrong
// password for an encrypted entry EZipPassword.
std::vector<TZipEntryTest> ZipTestEntries(const QString& archivePath, const QString& password = QString(),
                                          qsizetype headBytes = 0);

// Writes a copy of an archive whose every entry is encrypted with WinZip AES-256 under
// the password (the packed data is taken over as it is, so nothing is packed again), at
// target, a new file. The copy is read back with the password before this returns.
// progress gets 0..100. Throws EZipError; target is removed on failure.
void ZipWriteEncryptedCopy(const QString& sourceArchive, const QString& target, const QString& password,
                           const std::function<void(int percent)>& progress = {});
