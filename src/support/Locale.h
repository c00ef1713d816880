#pragma once
// Hungarian number, currency, date and time formats, the string cipher and RaiseError.
// Formatting and parsing are our own code and never consult the system locale.

#include "support/DateTime.h"
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

struct TFormatSettings {
    QString CurrencyString;           // "Ft"
    int CurrencyFormat = 3;           // positive: 3 = amount, blank, symbol
    int NegCurrFormat = 8;            // negative: 8 = minus, amount, blank, symbol
    QChar ThousandSeparator;          // blank
    QChar DecimalSeparator;           // ","
    int CurrencyDecimals = 2;
    QChar DateSeparator;              // "."
    QString ShortDateFormat;          // "yyyy.MM.dd"
    QString LongDateFormat;           // "yyyy. MMMM d."
    QChar TimeSeparator;              // ":"
    QString TimeAMString;             // "de."
    QString TimePMString;             // "du."
    QString ShortTimeFormat;          // "h:mm"
    QString LongTimeFormat;           // "h:mm:ss"
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames;  // Sunday first
    std::array<QString, 7> LongDayNames;   // Sunday first
};

// The process-wide settings read by every conversion below. Before
// ApplyHungarianFormats they hold neutral defaults (ISO-like dates, "." decimal).
TFormatSettings& FormatSettings();

// Assigns the Hungarian settings. Called once when the main window is created.
void ApplyHungarianFormats();

// Delphi-style format patterns: yyyy yy mmmm mmm mm m (also MM/MMMM), dd d, hh h, nn n,
// ss s, zzz, ampm, "c" (short date + long time, the time left out at midnight),
// "ddddd" short date, "tt" long time, "/" date separator, ":" time separator, quoted
// literals. Month "mm" right after an hour token means minutes.
QString FormatDateTime(const QString& format, TDateTime value);
QString DateToStr(TDateTime value);       // short date
QString TimeToStr(TDateTime value);       // long time
QString DateTimeToStr(TDateTime value);   // short date + " " + long time; date alone at midnight

// Parses a date and time in the short date order (year.month.day) with an optional
// time "h:mm[:ss]". Throws EConvertError with a message naming the text when invalid.
TDateTime StrToDateTime(const QString& text);
bool TryStrToDateTime(const QString& text, TDateTime& result);
TDateTime StrToDate(const QString& text);

// Numbers: thousands separated by the thousand separator, the decimal separator.
QString FormatFloat(double value, int decimals, bool thousands = true);
QString CurrToStrF(double value);         // "1 234 567,50 Ft"

// Key-driven cipher; undoes the companion transformation (EncipherString) under the
// same key. Works on the code page 1250 bytes of the text.
QByteArray CipherString(const QByteArray& input, std::uint64_t key);
QByteArray EncipherString(const QByteArray& input, std::uint64_t key);

// Raises EMathError with the message; never returns.
[[noreturn]] void RaiseError(const QString& message);
