#pragma once
// Our layer over libfbclient's services API: backup, restore, configuration
// (forced shutdown, online) and security (list and add users).
//
// Addressing: Protocol TCP attaches "<ServerName>:service_mgr" (ServerName may be
// "host/port"). Protocol Local first tries a local server, "localhost[/port]:service_mgr"
// (the port taken from ServerName when it carries one), and when nothing answers there
// the embedded engine's "service_mgr".
//
// A server that stops answering is given up: see StallSeconds.

#include "platform/firebird/IBError.h"
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace ib {
class TGuardedCalls;
struct TServiceLink;
}

enum class TProtocol { Local, TCP };

// The stall limit of services whose StallSeconds is kStallDefault: the operator's
// "[BackupSafety] StallMinutes" once the program has set it (SetDefaultServiceStallSeconds),
// 30 minutes until then. 0: no limit.
inline constexpr int kDefaultStallSeconds = 30 * 60;
int DefaultServiceStallSeconds();
void SetDefaultServiceStallSeconds(int seconds);

// A service that sent nothing for its stall limit and was given up. Its text names the
// limit ("... 30 perce nem küldött semmit ..."); its code is isc_net_read_err.
class EIBStalled : public EIBError {
public:
    EIBStalled(const QString& serverName, int stallSeconds);
    int StallSeconds() const noexcept { return m_stallSeconds; }

private:
    int m_stallSeconds;
};

// "30 perce", "45 másodperce": how long the service has been silent.
QString StallSpanText(int stallSeconds);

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
    // How long the service may send nothing before it is given up with EIBStalled: every
    // call of the client library (attach, start, each query, detach) must return within
    // it, and a service with verbose output must also show a line within it (a server
    // that answers every query but whose service makes no headway is stuck as well).
    // kStallDefault: DefaultServiceStallSeconds() at each attach; 0: no limit.
    static constexpr int kStallDefault = -1;
    int StallSeconds = kStallDefault;

    void Attach();                    // Active := true; throws EIBError
    void Detach();                    // Active := false
    bool Active() const;
    void SetActive(bool value) { value ? Attach() : Detach(); }

protected:
    using TStallClock = std::chrono::steady_clock;

    // Starts a service with a request buffer; checks the status.
    void StartRaw(const QByteArray& spb);
    // The connection path of a database on the attached server: "server:path", or the
    // bare path when the embedded engine answered.
    QString ConnectionPath(const QString& serverPath) const;

    // Runs a call of the client library under the stall limit, on the attachment's own
    // thread (see GuardedCalls.h): job must capture copies only, never this or a
    // reference. Throws EIBStalled when the limit passes first; the attachment is then
    // given up (Active() false).
    template <class R>
    R Guarded(std::function<R(ib::TServiceLink&)> job);
    // The service showed a sign of life: the stall limit starts again.
    void NoteProgress() { m_lastProgress = TStallClock::now(); }
    // Whether every answer of the server counts as a sign of life (services without
    // output of their own), or only what the service overrides this for.
    virtual bool AnswersShowProgress() const { return true; }
    // Waits for the end of a service without output of its own, so that its errors
    // surface here.
    void WaitForEnd();

private:
    int EffectiveStallSeconds() const;
    [[noreturn]] void Stalled();

    std::unique_ptr<ib::TGuardedCalls> m_calls;
    bool m_attached = false;
    QString m_serverPrefix;           // "server:" of the attached service manager
    int m_stallSeconds = 0;           // the limit of the current attachment
    TStallClock::time_point m_lastProgress;
};

// Shared by backup and restore: verbose output read one line per query.
class TIBVerboseService : public TIBCustomService {
public:
    bool Verbose = true;
    int QueryTimeoutSeconds = 1;      // a query returns at least this often

    // After ServiceStart: true once the service has ended and every line was read.
    bool Eof() const { return m_eof; }
    // The next output line (may be empty while the server is busy). A failure of the
    // service surfaces here as EIBError whose text is every "ERROR:" line of the
    // output, in order, followed by the lines of the server's error status that those
    // do not already say. Output with an "ERROR:" line is a failure even when the
    // service ends without an error status.
    QString GetNextLine();
    // ServiceStart, then every non-empty line to onLine until the end; throws as above.
    // (GetNextLine returns at least every QueryTimeoutSeconds, empty while the server
    // is busy, for a caller that wants to do something in between.)
    void RunToEnd(const std::function<void(const QString&)>& onLine);
    // The whole run: attach, RunToEnd, and detached however it ends, so that the next
    // run attaches afresh.
    void RunAttached(const std::function<void(const QString&)>& onLine);

    virtual void ServiceStart() = 0;

protected:
    void BeginOutput() { m_eof = false; m_errorLines.clear(); }
    // With verbose output only a line is a sign of life.
    bool AnswersShowProgress() const override { return !Verbose; }
    // Sees every output line as it comes.
    virtual void NoteLine(const QString& /*line*/) {}
    // Runs once the output has ended (or the service failed): true when the service
    // was started again, whose output then follows in place of this run's.
    virtual bool StartAgain() { return false; }
    // Runs once the output has ended without an error; throws EIBError when the
    // service did not do its work after all.
    virtual void CheckCompleted() {}

private:
    QString NextLine();
    QString WithErrorLines(const QString& statusText) const;

    bool m_eof = true;
    QStringList m_errorLines;
};

// The text of a failed service: its "ERROR:" lines in order, then the lines of its error
// status that those do not already say; each thing said once.
QString ServiceErrorText(const QStringList& errorLines, const QString& statusText);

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
    // The least page size of the restored database (0: the backup's own). A backup
    // made from larger pages keeps its own size: in smaller pages an index key that
    // fitted can be too long, and the restore then fails with a partial database.
    // ExactPageSize asks for PageSize as it is, even below the backup's own.
    int PageSize = 8192;
    bool ExactPageSize = false;
    int PageBuffers = 0;              // 0: left to the server
    bool Replace = true;
    bool CreateNewDB = true;
    void ServiceStart() override;

    // The page size the current (or last) run asked the server for.
    int RequestedPageSize() const { return m_requestedPageSize; }

protected:
    void NoteLine(const QString& line) override;
    bool StartAgain() override;
    // A restore from a truncated backup file can end without any error, leaving a
    // partial database in shutdown mode: the restored database must be online.
    void CheckCompleted() override;

private:
    // How the backup's own page size is learnt. With the local protocol the backup
    // file is a file of this machine: its header says. A server reached over TCP sees
    // files this machine may not; its verbose output says, before the database is
    // created, when it reduces the backup's pages ("Reducing the database page size
    // from N bytes to M bytes"). A running restore cannot be stopped, so that one runs
    // to its end and the restore starts again with N pages, replacing what it made.
    void Start();

    int m_requestedPageSize = 0;
    int m_pageSizeAgain = 0;          // a larger page size the output asked for
    bool m_startedAgain = false;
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
