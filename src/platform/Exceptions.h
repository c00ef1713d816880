#pragma once
// The error types of the program. Errors are exceptions; an operation catches them
// where it reports to the operator and shows Message() after its own Hungarian sentence.

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// The cancellation: raised when the operator or a refusal stops an operation. The
// operations recognise it by its type; its text is always exactly this.
inline const QString kOperationAborted = QStringLiteral("Operation aborted");
class EAbort : public Exception {
public:
    EAbort() : Exception(kOperationAborted) {}
};

// A text that does not convert to a date, time or number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The runtime's math-error class; RaiseError raises it with a given message.
class EMathError : public Exception {
public:
    using Exception::Exception;
};

// File reading or writing failed.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// The text of any error: our own message, or the runtime's.
inline QString ErrorMessageOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromLocal8Bit(error.what());
}
