#pragma once
// Every failing Firebird status vector becomes an EIBError carrying the server's own
// message text (all lines of fb_interpret, joined by "\n") and its first error code.

#include "platform/Exceptions.h"
#include <ibase.h>

class EIBError : public Exception {
public:
    EIBError(QString message, ISC_STATUS gdsCode) : Exception(std::move(message)), m_gdsCode(gdsCode) {}
    ISC_STATUS GDSCode() const noexcept { return m_gdsCode; }

private:
    ISC_STATUS m_gdsCode;
};

// Throws EIBError when status holds an error. The text is decoded from WIN1250/UTF-8.
void CheckStatus(const ISC_STATUS* status);
QString StatusMessage(const ISC_STATUS* status);
