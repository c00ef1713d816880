#pragma once
// Our layer over libfbclient's services API: backup, restore, configuration
// (forced shutdown, online) and security (list and add users).
//
// Addressing: Protocol TCP attaches "<ServerName>:service_mgr" (ServerName may be
// "host/port"). Protocol Local first tries a local server, "localhost[/port]:service_mgr"
// (the port taken from ServerName when it carries one), and when nothing answers there
// the embedded engine's "service_mgr".

#include "platform/firebird/IBError.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

enum class TProtocol { Local, TCP };

class TIBCustomService {
public:
    TIBCustomService();
    virtual ~TIBCustomService();
    TIBCustomService(const TIBCustomService&) = delete;
    TIBCustomService& operator=(const TIBCustomService&) = delete;

    TProtocol Protocol = TProtocol::Local;
    QString ServerName;
    QStringList Params;               // "user_name=...", "password=..."
    bool LoginPrompt = false;
    int ConnectTimeoutSeconds = 5;

    void Attach();                    // Active := true; throws EIBError
    void Detach();                    // Active := false
    bool Active() const;
    void SetActive(bool value) { value ? Attach() : Detach(); }

protected:
    isc_svc_handle* Handle();
    // Starts a service with a request buffer; checks the status.
    void StartRaw(const QByteArray& spb);
    // The connection path of a database on the attached server: "server:path", or the
    // bare path when the embedded engine answered.
    QString ConnectionPath(const QString& serverPath) const;

private:
    isc_svc_handle m_handle = 0;
    QString m_serverPrefix;           // "server:" of the attached service manager
};

// Shared by backup and restore: verbose output read one line per query.
class TIBVerboseService : public TIBCustomService {
public:
    bool Verbose = true;
    int QueryTimeoutSeconds = 1;      // a query returns at least this often

    // After ServiceStart: true once the service has ended and every line was read.
    bool Eof() const { return m_eof; }
    // The next output line (may be empty while the server is busy). An error of the
    // service surfaces here as EIBError; at the end, a line containing "ERROR:" makes
    // the run a failure (EIBError with that line).
    QString GetNextLine();
    // ServiceStart, then every non-empty line to onLine until the end; throws as above.
    // (GetNextLine returns at least every QueryTimeoutSeconds, empty while the server
    // is busy, for a caller that wants to do something in between.)
    void RunToEnd(const std::function<void(const QString&)>& onLine);

    virtual void ServiceStart() = 0;

protected:
    void BeginOutput() { m_eof = false; m_errorLine.clear(); }
    // Runs once the output has ended without an error; throws EIBError when the
    // service did not do its work after all.
    virtual void CheckCompleted() {}

private:
    bool m_eof = true;
    QString m_errorLine;
};

class TIBBackupService : public TIBVerboseService {
public:
    QString DatabaseName;             // path on the server's disk
    QStringList BackupFile;           // one path on the server's disk
    int BlockingFactor = 0;
    void ServiceStart() override;
};

class TIBRestoreService : public TIBVerboseService {
public:
    QStringList DatabaseName;         // one path on the server's disk
    QStringList BackupFile;
    int PageSize = 8192;
    int PageBuffers = 0;              // 0: left to the server
    bool Replace = true;
    bool CreateNewDB = true;
    void ServiceStart() override;

protected:
    // A restore from a truncated backup file can end without any error, leaving a
    // partial database in shutdown mode: the restored database must be online.
    void CheckCompleted() override;
};

class TIBConfigService : public TIBCustomService {
public:
    QString DatabaseName;             // path on the server's disk
    // Forced full shutdown, waiting the given seconds (0: at once).
    void ShutdownDatabase(int waitSeconds = 0);
    // Forced single-user shutdown: only one attachment of the administrator or the
    // owner, which the backup service may be (a full shutdown it refuses).
    void ShutdownSingleUser(int waitSeconds = 0);
    void BringDatabaseOnline();
};

class TIBSecurityService : public TIBCustomService {
public:
    QStringList DisplayUsers();       // every user name of the server
    void AddUser(const QString& userName, const QString& password);
};
