#pragma once
// Every failing Firebird status vector becomes an EIBError carrying the server's own
// message text (all lines of fb_interpret, joined by "\n"), its first error code, the
// codes that follow it, and the operating system's error code when it carried one.

#include "platform/Exceptions.h"
#include <QList>
#include <ibase.h>

// The system error of a status: isc_arg_unix (errno of a Linux server) or isc_arg_win32
// (a Windows server's error code) and the code.
struct TIBOSError {
    ISC_STATUS kind = 0;
    ISC_STATUS code = 0;
};

class EIBError : public Exception {
public:
    using TOSError = TIBOSError;

    EIBError(QString message, ISC_STATUS gdsCode, QList<ISC_STATUS> codes = {}, TOSError osError = {})
        : Exception(std::move(message)), m_gdsCode(gdsCode), m_codes(std::move(codes)), m_osError(osError)
    {
    }
    ISC_STATUS GDSCode() const noexcept { return m_gdsCode; }
    // Whether the status carried the code, first or later ("I/O error" is followed by
    // what failed: the open, a read, ...).
    bool HasCode(ISC_STATUS code) const noexcept { return code == m_gdsCode || m_codes.contains(code); }
    // The first system error the status carried; kind 0 when none.
    TOSError OSError() const noexcept { return m_osError; }

private:
    ISC_STATUS m_gdsCode;
    QList<ISC_STATUS> m_codes;
    TOSError m_osError;
};

// Throws EIBError when status holds an error. The text is decoded from WIN1250/UTF-8.
void CheckStatus(const ISC_STATUS* status);
QString StatusMessage(const ISC_STATUS* status);
