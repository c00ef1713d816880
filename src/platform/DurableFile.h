#pragma once
// Files that take the place of others: a safety copy, the way back of a database, an
// archive, an unpacked backup file, the second copy, a settings file, a log. Each is
// written under a temporary name in its target's folder, fsynced, renamed into place and
// the folder fsynced: until the rename the old file is whole, after it the new one is,
// and a power cut in between leaves one of the two, never an empty or half file.
//
// Every failure throws EInOutError with a Hungarian text that names the file and the
// system's reason; nothing here ignores the result of a remove, rename or fsync.

#include <QByteArray>
#include <QString>
#include <optional>

// What a new file's permissions are taken from: a file whose mode (and, where the
// process may set it, owner) the new file gets, or a mode of its own. Without either
// the process's umask decides, as for any new file.
struct TFilePermissions {
    QString likeFile;
    std::optional<unsigned> mode;
};

// A file being written under a temporary name beside its target. The temporary file
// goes away unless Commit() put it in place.
class TDurableFile {
public:
    // replace: whether Commit() may take the place of an existing target; without it a
    // target that appears meanwhile makes Commit() fail and leaves both files as they are.
    explicit TDurableFile(const QString& target, bool replace = true, const TFilePermissions& permissions = {});
    ~TDurableFile();
    TDurableFile(const TDurableFile&) = delete;
    TDurableFile& operator=(const TDurableFile&) = delete;

    int Handle() const { return m_fd; }
    const QString& TempPath() const { return m_tempPath; }
    const QString& Target() const { return m_target; }

    void Write(const char* data, qint64 size);
    void Write(const QByteArray& data) { Write(data.constData(), data.size()); }
    // fsync, close, rename into place, fsync the folder.
    void Commit();
    // Removes the temporary file (the destructor does the same).
    void Discard() noexcept;

private:
    QString m_target;
    QString m_tempPath;
    int m_fd = -1;
    bool m_replace = true;
    bool m_committed = false;
};

// The whole content as one file, in place at once.
void WriteFileDurably(const QString& path, const QByteArray& content, const TFilePermissions& permissions = {});

// Copies a file durably; a target that exists is replaced only when replace is set.
void CopyFileDurably(const QString& source, const QString& target, bool replace, const TFilePermissions& permissions = {});

// Renames within one file system and fsyncs the folders involved. replace: whether an
// existing target may be replaced (otherwise the rename fails and nothing moves).
void RenameDurably(const QString& from, const QString& to, bool replace = true);

// Puts a file that was written elsewhere under its final name: fsyncs it, renames it
// and fsyncs the folder.
void CommitFile(const QString& tempPath, const QString& target, bool replace = true);

// Removes a file; a file that is not there counts as removed. Throws when it stays.
void RemoveFile(const QString& path);

// fsync of a folder, so that names created, renamed or removed in it survive a power cut.
void SyncFolder(const QString& folder);

// Gives path the mode, and where the process may set it, the owner of likeFile.
void CopyPermissions(const QString& likeFile, const QString& path);
