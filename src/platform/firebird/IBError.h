#pragma once
// Every failing Firebird status vector becomes an EIBError carrying the server's own
// message text (all lines of fb_interpret, joined by "\n"), its first error code and
// the codes that follow it.

#include "platform/Exceptions.h"
#include <QList>
#include <ibase.h>

class EIBError : public Exception {
public:
    EIBError(QString message, ISC_STATUS gdsCode, QList<ISC_STATUS> codes = {})
        : Exception(std::move(message)), m_gdsCode(gdsCode), m_codes(std::move(codes))
    {
    }
    ISC_STATUS GDSCode() const noexcept { return m_gdsCode; }
    // Whether the status carried the code, first or later ("I/O error" is followed by
    // what failed: the open, a read, ...).
    bool HasCode(ISC_STATUS code) const noexcept { return code == m_gdsCode || m_codes.contains(code); }

private:
    ISC_STATUS m_gdsCode;
    QList<ISC_STATUS> m_codes;
};

// Throws EIBError when status holds an error. The text is decoded from WIN1250/UTF-8.
void CheckStatus(const ISC_STATUS* status);
QString StatusMessage(const ISC_STATUS* status);
