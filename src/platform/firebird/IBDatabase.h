#pragma once
// Our layer over libfbclient's ISC API for SQL connections: a connection, a
// transaction and short-lived queries. Handles are owned by RAII; copies are deleted.

#include "platform/firebird/IBError.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TIBTransaction;

class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    // Connection path: "[server[/port]:]path".
    QString DatabaseName;
    // Parameter lines, e.g. "user_name=sysdba", "password=...", "lc_ctype=WIN1250".
    // Recognised names: user_name, password, lc_ctype, role_name.
    QStringList Params;
    int SQLDialect = 1;
    bool LoginPrompt = false;        // there is never a prompt; kept for the settings
    int ConnectTimeoutSeconds = 5;   // bounds the wait for a server that does not answer
    int PageSize = 8192;             // of a database that CreateDatabase makes

    void Open();                     // throws EIBError
    // Creates DatabaseName with the same parameters (page size PageSize, default
    // character set WIN1250, dialect SQLDialect) and leaves it open; for fixtures and tools.
    void CreateDatabase();
    void Close();                    // commits an active default transaction first
    bool Connected() const;

    TIBTransaction& DefaultTransaction();

    // Names of the database's own tables (no views, no system or temporary tables),
    // sorted, without trailing blanks.
    QStringList GetTableNames();

    // The raw handle for the layer's own classes.
    isc_db_handle* Handle();

private:
    isc_db_handle m_handle = 0;
    std::unique_ptr<TIBTransaction> m_transaction;
};

class TIBTransaction {
public:
    explicit TIBTransaction(TIBDatabase& database);
    ~TIBTransaction();                // rolls back what is still open
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    void StartTransaction();          // read-committed, wait
    void Commit();
    void Rollback();
    bool InTransaction() const;
    isc_tr_handle* Handle();

private:
    TIBDatabase& m_database;
    isc_tr_handle m_handle = 0;
};

// A statement on the database's default transaction (started when needed). Text and
// values cross the connection as WIN1250. Parameters are given positionally for "?".
class TIBQuery {
public:
    explicit TIBQuery(TIBDatabase& database);
    ~TIBQuery();
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;

    QString SQL;
    QVariantList Params;

    void ExecSQL();                   // a statement without a result set
    void Open();                      // a SELECT; positions on the first row
    bool Eof() const;
    void Next();
    void Close();
    bool Active() const;

    // Values of the current row by column name (case-insensitive); integers of any
    // width; NULL reads as 0 / empty text. Throws EIBError for an unknown column.
    qint64 FieldAsInteger(const QString& column) const;
    QString FieldAsString(const QString& column) const;
    bool FieldIsNull(const QString& column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    TIBDatabase& m_database;
};
