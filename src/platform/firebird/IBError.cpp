/*
 * Turns an ISC status vector into text and exceptions. HasError counts a vector as failing only
 * when it opens with an isc_arg_gds cluster whose code is nonzero. StatusMessage joins every line
 * fb_interpret yields, each decoded as UTF-8 or WIN1250. CheckStatus throws EIBError with that
 * text, the first code, every gds code in order (the first included) and the first Unix or Windows
 * system error.
 */
#include "platform/firebird/IBError.h"

#include "platform/firebird/IBParamBuffer.h"

#include <QStringList>

#include <array>

namespace {

bool HasError(const ISC_STATUS* status)
{
    return status != nullptr && status[0] == isc_arg_gds && status[1] != 0;
}

}  // namespace

QString StatusMessage(const ISC_STATUS* status)
{
    if (!HasError(status))
        return {};
    QStringList lines;
    std::array<char, 1024> buffer{};
    const ISC_STATUS* cursor = status;
    while (fb_interpret(buffer.data(), static_cast<unsigned int>(buffer.size()), &cursor) > 0)
        lines << ib::DecodeServerText(QByteArray(buffer.data()));
    return lines.join(QLatin1Char('\n'));
}

void CheckStatus(const ISC_STATUS* status)
{
    if (!HasError(status))
        return;
    QString message = StatusMessage(status);
    // Falls back to the bare number when fb_interpret produced no text.
    if (message.isEmpty())
        message = QStringLiteral("Firebird error %1").arg(status[1]);
    QList<ISC_STATUS> codes;
    EIBError::TOSError osError;
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS tag = *p++;
        if (tag == isc_arg_gds)
            codes << *p;
        else if ((tag == isc_arg_unix || tag == isc_arg_win32) && osError.kind == 0)
            osError = {tag, *p};
        // isc_arg_cstring carries a length and a pointer, so two values are skipped; every other
        // tag carries one.
        p += tag == isc_arg_cstring ? 2 : 1;
    }
    throw EIBError(std::move(message), status[1], std::move(codes), osError);
}
