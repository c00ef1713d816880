/*
 * Formats and parses dates, numbers and currency amounts against one process-wide TFormatSettings.
 * The settings start with neutral values, and ApplyHungarianFormats overwrites them in place.
 * FormatDateTime hands the value and format to TDateTimeFormatter, which walks the format token by
 * token and expands the nested formats named by c, ddddd and t. The parse functions drive
 * TDateTimeScanner, which reads a date in the short date format's field order, then an optional
 * time, and leaves range checks to TryEncodeDateTime. FormatFloat and CurrToStrF share FixedAbs
 * and FormatAbs for decimal rounding and digit grouping. Every call reads the settings when it
 * runs, so a change to FormatSettings() shows in all later output.
 */
#include "support/Locale.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cmath>

namespace {

// With these values, 17 May 2024 formats as 2024-05-17, because '/' in the short date format emits
// DateSeparator.
TFormatSettings NeutralSettings()
{
    TFormatSettings fs;
    fs.CurrencyString = QStringLiteral("\u00A4");
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 1;
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DecimalSeparator = QLatin1Char('.');
    fs.CurrencyDecimals = 2;
    fs.DateSeparator = QLatin1Char('-');
    fs.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    fs.LongDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    fs.TimeSeparator = QLatin1Char(':');
    fs.TimeAMString = QStringLiteral("AM");
    fs.TimePMString = QStringLiteral("PM");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                          QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                          QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    fs.LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                         QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
                         QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"),
                         QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    fs.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                        QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                        QStringLiteral("Sat")};
    fs.LongDayNames = {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                       QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                       QStringLiteral("Saturday")};
    return fs;
}

// ---- FormatDateTime -------------------------------------------------------------

class TDateTimeFormatter {
public:
    // m_fs is held by reference, so the settings must outlive the formatter. The value is decoded
    // once here, and every token reads these parts.
    TDateTimeFormatter(const TFormatSettings& fs, TDateTime value)
        : m_fs(fs), m_value(value), m_parts(DecodeDateTime(value))
    {
    }

    QString Run(const QString& format)
    {
        // An empty format is treated as "c".
        Append(format.isEmpty() ? QStringLiteral("c") : format);
        return m_out;
    }

private:
    static bool StartsWithCi(const QString& format, qsizetype pos, QLatin1StringView what)
    {
        return format.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
    }

    // Pads to minDigits with leading zeros but never cuts: (5, 2) gives 05, while (2024, 2) stays
    // 2024.
    void AppendNumber(int n, int minDigits) { m_out += QString::number(n).rightJustified(minDigits, QLatin1Char('0')); }

    // Sunday first, as the name tables are.
    int DayNameIndex() const { return DayOfTheWeek(m_value) % 7; }

    // An hour token counts in 12 hours when an am/pm marker follows it before the next
    // hour token.
    static bool TwelveHourAhead(const QString& format, qsizetype pos)
    {
        // Quoted text is skipped, so an 'a' or 'h' inside quotes decides nothing.
        bool quoted = false;
        for (; pos < format.size(); ++pos) {
            const QChar c = format[pos];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A'))) {
                // The first unquoted 'a' decides alone: unless it opens one of the three markers,
                // the hour stays in 24 hours.
                return StartsWithCi(format, pos, QLatin1StringView("am/pm"))
                    || StartsWithCi(format, pos, QLatin1StringView("a/p"))
                    || StartsWithCi(format, pos, QLatin1StringView("ampm"));
            } else if (!quoted && (c == QLatin1Char('h') || c == QLatin1Char('H'))) {
                // A later hour token ends the search, so a marker only applies to the hour run
                // closest before it.
                return false;
            }
        }
        return false;
    }

    void Append(const QString& format)
    {
        // Nested formats (c, ddddd, t...) go one level deep; a format naming itself stops there.
        if (m_level >= 2)
            return;
        ++m_level;
        // lastToken holds the latest letter token after the M-to-N change, and non-letters leave
        // it alone. So in "hh:mm" mm is minutes, while in "hh dd mm" the intervening D makes mm
        // the month.
        QChar lastToken = QLatin1Char(' ');
        qsizetype i = 0;
        const qsizetype n = format.size();
        while (i < n) {
            const QChar start = format[i++];
            QChar token = start.toUpper();
            // takeCount extends the run only over the exact same character, so case splits runs:
            // "Mm" is two single-M tokens.
            qsizetype count = 1;
            const auto takeCount = [&] {
                while (i < n && format[i] == start) {
                    ++i;
                    ++count;
                }
            };
            if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            switch (token.unicode()) {
            case 'Y':
                takeCount();
                // yy gives the last two digits (2024 gives 24); three or more give at least four
                // digits.
                if (count <= 2)
                    AppendNumber(m_parts.year % 100, 2);
                else
                    AppendNumber(m_parts.year, 4);
                break;
            case 'M':
                takeCount();
                // m and mm print the number padded to 1 or 2 digits; mmm takes the short name and
                // four or more take the long name, indexed by month - 1. Names are skipped when
                // decoding failed and month is 0.
                if (count <= 2)
                    AppendNumber(m_parts.month, static_cast<int>(count));
                else if (m_parts.month >= 1)
                    m_out += count == 3 ? m_fs.ShortMonthNames[static_cast<std::size_t>(m_parts.month - 1)]
                                        : m_fs.LongMonthNames[static_cast<std::size_t>(m_parts.month - 1)];
                break;
            case 'D':
                takeCount();
                // d and dd print the number; ddd and dddd print names; ddddd expands the short
                // date format and six or more expand the long date format, through a nested
                // Append.
                if (count <= 2)
                    AppendNumber(m_parts.day, static_cast<int>(count));
                else if (count == 3)
                    m_out += m_fs.ShortDayNames[static_cast<std::size_t>(DayNameIndex())];
                else if (count == 4)
                    m_out += m_fs.LongDayNames[static_cast<std::size_t>(DayNameIndex())];
                else if (count == 5)
                    Append(m_fs.ShortDateFormat);
                else
                    Append(m_fs.LongDateFormat);
                break;
            case 'H': {
                takeCount();
                int hour = m_parts.hour;
                // The search starts after the run, so the marker may come anywhere later. With
                // "h:nn am/pm", hour 0 prints 12, 15 prints 3, and 12 stays 12.
                if (TwelveHourAhead(format, i)) {
                    if (hour == 0)
                        hour = 12;
                    else if (hour > 12)
                        hour -= 12;
                }
                AppendNumber(hour, count >= 2 ? 2 : 1);
                break;
            }
            case 'N':
                takeCount();
                AppendNumber(m_parts.minute, count >= 2 ? 2 : 1);
                break;
            case 'S':
                takeCount();
                AppendNumber(m_parts.second, count >= 2 ? 2 : 1);
                break;
            case 'Z':
                takeCount();
                // z prints milliseconds unpadded, zz pads to 2 digits, and zzz or longer pads to
                // 3.
                AppendNumber(m_parts.msec, static_cast<int>(std::min<qsizetype>(count, 3)));
                break;
            case 'T':
                takeCount();
                // t expands the short time format; tt or longer expands the long time format, as
                // TimeToStr uses.
                Append(count == 1 ? m_fs.ShortTimeFormat : m_fs.LongTimeFormat);
                break;
            case 'C':
                takeCount();
                Append(m_fs.ShortDateFormat);
                // The time is added only when the time of day is non-zero, so midnight prints the
                // date alone.
                if (m_parts.hour != 0 || m_parts.minute != 0 || m_parts.second != 0 || m_parts.msec != 0) {
                    m_out += QLatin1Char(' ');
                    Append(m_fs.LongTimeFormat);
                }
                break;
            case 'A': {
                // i already points past the 'a', so the markers are matched from the character
                // before it.
                const qsizetype at = i - 1;
                const bool pm = m_parts.hour >= 12;
                // am/pm and a/p copy the chosen half from the format itself, keeping its case:
                // "AM/PM" at 15:00 gives PM and "a/p" gives p. Only ampm uses the settings'
                // strings, and an 'a' starting none of them is copied as written.
                if (StartsWithCi(format, at, QLatin1StringView("am/pm"))) {
                    m_out += format.mid(pm ? at + 3 : at, 2);
                    i = at + 5;
                } else if (StartsWithCi(format, at, QLatin1StringView("a/p"))) {
                    m_out += format.mid(pm ? at + 2 : at, 1);
                    i = at + 3;
                } else if (StartsWithCi(format, at, QLatin1StringView("ampm"))) {
                    m_out += pm ? m_fs.TimePMString : m_fs.TimeAMString;
                    i = at + 4;
                } else {
                    m_out += start;
                }
                break;
            }
            case '/':
                // A null separator drops the character instead of printing '/'.
                if (!m_fs.DateSeparator.isNull())
                    m_out += m_fs.DateSeparator;
                break;
            case ':':
                if (!m_fs.TimeSeparator.isNull())
                    m_out += m_fs.TimeSeparator;
                break;
            case '\'':
            case '"': {
                // Text up to the matching quote of the same kind is copied verbatim; an unclosed
                // quote runs to the end of the format.
                const qsizetype close = format.indexOf(start, i);
                const qsizetype end = close < 0 ? n : close;
                m_out += format.mid(i, end - i);
                i = close < 0 ? n : close + 1;
                break;
            }
            default:
                // Every other character, including letters with no meaning here, is copied
                // literally. The '.' in the Hungarian yyyy.MM.dd arrives this way.
                m_out += start;
                break;
            }
        }
        // Restoring the level lets sibling expansions, such as the date and time halves of c, each
        // go one level deep.
        --m_level;
    }

    const TFormatSettings& m_fs;
    TDateTime m_value;
    TDateTimeParts m_parts;
    QString m_out;
    int m_level = 0;
};

// ---- StrToDateTime --------------------------------------------------------------

class TDateTimeScanner {
public:
    // Both the settings and the text are held by reference and must outlive the scanner. m_pos
    // carries over from Date to Time, so Date must be called first.
    TDateTimeScanner(const TFormatSettings& fs, const QString& text) : m_fs(fs), m_text(text) {}

    bool Date(int& year, int& month, int& day)
    {
        // Blanks are skipped only before the date, never around its separators.
        SkipBlanks();
        int values[3] = {0, 0, 0};
        int digits[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            // Fields must be split by exactly DateSeparator; a null separator fails at the second
            // field.
            if (k > 0 && !Take(m_fs.DateSeparator))
                return false;
            // Each field takes up to four digits; a fifth makes Number fail rather than start a
            // new field.
            if (!Number(4, values[k], digits[k]))
                return false;
        }
        // A closing separator as in "2024.05.17." is allowed.
        if (m_pos < m_text.size() && m_text[m_pos] == m_fs.DateSeparator)
            ++m_pos;
        // Field k goes to year, month or day by its letter in the short date format. Month and day
        // may have at most two digits.
        const QString order = DateOrder();
        int yearDigits = 0;
        for (int k = 0; k < 3; ++k) {
            switch (order[k].unicode()) {
            case 'Y':
                year = values[k];
                yearDigits = digits[k];
                break;
            case 'M':
                if (digits[k] > 2)
                    return false;
                month = values[k];
                break;
            default:
                if (digits[k] > 2)
                    return false;
                day = values[k];
                break;
            }
        }
        // A one- or two-digit year goes through CenturyWindow. Three or four digits are taken as
        // written, so 024 is year 24.
        if (yearDigits <= 2)
            year = CenturyWindow(year);
        return true;
    }

    // "h:mm[:ss[.zzz]]" after at least one blank; absent when only blanks follow.
    bool Time(bool& present, int& hour, int& minute, int& second, int& msec)
    {
        // before marks where the date ended. If only blanks follow, there is no time. Otherwise at
        // least one blank must separate date and time, unless scanning began at the start of the
        // text.
        const qsizetype before = m_pos;
        SkipBlanks();
        present = false;
        if (AtEnd())
            return true;
        if (m_pos == before && before != 0)
            return false;
        int digits = 0;
        // Hour and minute are required, each 1 or 2 digits and joined by TimeSeparator; seconds
        // are optional.
        if (!Number(2, hour, digits) || !Take(m_fs.TimeSeparator) || !Number(2, minute, digits))
            return false;
        if (Take(m_fs.TimeSeparator)) {
            if (!Number(2, second, digits))
                return false;
            // A fraction is taken only after seconds, after '.' or the decimal separator, and is
            // scaled by its digit count: ".5" gives 500 and ".25" gives 250.
            if (Take(QLatin1Char('.')) || Take(m_fs.DecimalSeparator)) {
                if (!Number(3, msec, digits))
                    return false;
                for (; digits < 3; ++digits)
                    msec *= 10;
            }
        }
        present = true;
        SkipBlanks();
        // Only blanks may follow the time. Ranges such as hour < 24 are checked later by
        // TryEncodeDateTime.
        return AtEnd();
    }

    bool AtEnd()
    {
        // Consumes trailing blanks as a side effect of the check.
        SkipBlanks();
        return m_pos == m_text.size();
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(' '))
            ++m_pos;
    }

    bool Take(QChar c)
    {
        // A null character never matches, so an unset separator cannot be taken.
        if (c.isNull() || m_pos >= m_text.size() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    bool Number(int maxDigits, int& value, int& digits)
    {
        value = 0;
        digits = 0;
        while (m_pos < m_text.size() && m_text[m_pos] >= QLatin1Char('0') && m_text[m_pos] <= QLatin1Char('9')) {
            if (++digits > maxDigits)
                return false;
            value = value * 10 + (m_text[m_pos].unicode() - '0');
            ++m_pos;
        }
        // At least one digit is required; the caps of 2 to 4 digits keep value far from int
        // overflow.
        return digits > 0;
    }

    // The order of year, month and day in the short date format.
    QString DateOrder() const
    {
        // Takes the first Y, M and D in either case, so both yyyy/mm/dd and yyyy.MM.dd give YMD. A
        // format lacking one of them falls back to YMD.
        QString order;
        for (const QChar c : m_fs.ShortDateFormat) {
            const QChar u = c.toUpper();
            if ((u == QLatin1Char('Y') || u == QLatin1Char('M') || u == QLatin1Char('D')) && !order.contains(u))
                order += u;
        }
        return order.size() == 3 ? order : QStringLiteral("YMD");
    }

    // A two-digit year falls within fifty years either side of the current year.
    static int CenturyWindow(int year)
    {
        // The window runs from pivot to pivot + 99. In 2025 the pivot is 1975: 24 becomes 1924,
        // which is below the pivot, so 2024; 80 becomes 1980.
        const int pivot = YearOf(Now()) - 50;
        year += pivot / 100 * 100;
        if (year < pivot)
            year += 100;
        return year;
    }

    const TFormatSettings& m_fs;
    const QString& m_text;
    qsizetype m_pos = 0;
};

QString InvalidDateTimeMessage(const QString& text)
{
    return QStringLiteral("'%1' is not a valid date and time").arg(text);
}

// ---- Numbers --------------------------------------------------------------------

// |value| with `decimals` places as digits and a "." point, rounded half away from
// zero at fifteen significant digits, so 2.675 gives 2.68 as it is written.
QString FixedAbs(double absValue, int decimals, bool& isZero)
{
    // Fifteen significant digits in scientific form. 2.675 becomes 2.67500000000000e+00, which
    // hides the binary error below the fifteenth digit.
    const QString e = QString::number(absValue, 'e', 14);  // d.dddddddddddddde±XX
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(1) + e.mid(2, ePos - 2);
    // intDigits counts digits before the point, the exponent plus one; keep is how many
    // significant digits survive the rounding.
    int intDigits = e.mid(ePos + 1).toInt() + 1;
    const int keep = intDigits + decimals;
    QString kept;
    // More places than significant digits are padded with zeros: 1e20 with 0 decimals gives 21
    // digits.
    if (keep >= digits.size()) {
        kept = digits + QString(keep - digits.size(), QLatin1Char('0'));
    } else if (keep >= 0) {
        kept = digits.left(keep);
        // Rounds half up on the first dropped digit. With 2.675 and 2 decimals: keep 3, kept 267,
        // dropped 5, giving 268, i.e. 2.68. Trailing 9s carry: 9.995 gives 999, then 1000 with
        // intDigits 2, i.e. 10.00.
        if (digits[keep] >= QLatin1Char('5')) {
            qsizetype k = kept.size() - 1;
            for (; k >= 0 && kept[k] == QLatin1Char('9'); --k)
                kept[k] = QLatin1Char('0');
            if (k >= 0) {
                kept[k] = QChar(kept[k].unicode() + 1);
            } else {
                kept.prepend(QLatin1Char('1'));
                ++intDigits;
            }
        }
    }
    // keep < 0, or keep 0 without a carry, means the value is under half a unit of the last place:
    // 0.004 with 2 decimals prints 0.00.
    if (kept.isEmpty() || keep < 0) {
        intDigits = 1;
        kept = QString(1 + decimals, QLatin1Char('0'));
    } else if (intDigits <= 0) {
        // A carry into an empty kept, as with 0.005 (intDigits -1, kept 1), is padded to 001 and
        // read as 0.01.
        kept = QString(1 - intDigits, QLatin1Char('0')) + kept;
        intDigits = 1;
    }
    // isZero lets callers drop the minus sign of a value that rounded away.
    isZero = std::all_of(kept.cbegin(), kept.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    if (decimals <= 0)
        return kept;
    return kept.left(intDigits) + QLatin1Char('.') + kept.mid(intDigits);
}

QString FormatAbs(double absValue, int decimals, bool thousands, bool& isZero)
{
    const QString fixed = FixedAbs(absValue, decimals, isZero);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? fixed : fixed.left(point);
    // Groups the integer part from the right: 1234567 gets separators at index 4, then 1, giving
    // 1,234,567. A null ThousandSeparator disables grouping.
    if (thousands && !FormatSettings().ThousandSeparator.isNull()) {
        for (qsizetype k = whole.size() - 3; k > 0; k -= 3)
            whole.insert(k, FormatSettings().ThousandSeparator);
    }
    if (point < 0)
        return whole;
    // The '.' from FixedAbs is replaced by the settings' DecimalSeparator.
    return whole + FormatSettings().DecimalSeparator + fixed.mid(point + 1);
}

}  // namespace

TFormatSettings& FormatSettings()
{
    // Initialized once, from NeutralSettings, on the first call. It is returned by non-const
    // reference, so callers can change it for the whole program.
    static TFormatSettings settings = NeutralSettings();
    return settings;
}

void ApplyHungarianFormats()
{
    // Overwrites every field in place, so everything formatted or parsed afterwards uses these
    // values. With them, 17 May 2024 prints as 2024.05.17, and its long date as 2024. május 17.
    TFormatSettings& fs = FormatSettings();
    fs.CurrencyString = QStringLiteral("Ft");
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    fs.ThousandSeparator = QLatin1Char(' ');
    fs.DecimalSeparator = QLatin1Char(',');
    fs.CurrencyDecimals = 2;
    fs.DateSeparator = QLatin1Char('.');
    fs.ShortDateFormat = QStringLiteral("yyyy.MM.dd");
    fs.LongDateFormat = QStringLiteral("yyyy. MMMM d.");
    fs.TimeSeparator = QLatin1Char(':');
    fs.TimeAMString = QStringLiteral("de.");
    fs.TimePMString = QStringLiteral("du.");
    fs.ShortTimeFormat = QStringLiteral("h:mm");
    fs.LongTimeFormat = QStringLiteral("h:mm:ss");
    fs.ShortMonthNames = {QStringLiteral("jan"), QStringLiteral("febr"), QStringLiteral("márc"),
                          QStringLiteral("ápr"), QStringLiteral("máj"), QStringLiteral("jún"),
                          QStringLiteral("júl"), QStringLiteral("aug"), QStringLiteral("szept"),
                          QStringLiteral("okt"), QStringLiteral("nov"), QStringLiteral("dec")};
    fs.LongMonthNames = {QStringLiteral("január"), QStringLiteral("február"), QStringLiteral("március"),
                         QStringLiteral("április"), QStringLiteral("május"), QStringLiteral("június"),
                         QStringLiteral("július"), QStringLiteral("augusztus"), QStringLiteral("szeptember"),
                         QStringLiteral("október"), QStringLiteral("november"), QStringLiteral("december")};
    fs.ShortDayNames = {QStringLiteral("V"), QStringLiteral("H"), QStringLiteral("K"), QStringLiteral("Sze"),
                        QStringLiteral("Cs"), QStringLiteral("P"), QStringLiteral("Szo")};
    fs.LongDayNames = {QStringLiteral("Vasárnap"), QStringLiteral("Hétfő"), QStringLiteral("Kedd"),
                       QStringLiteral("Szerda"), QStringLiteral("Csütörtök"), QStringLiteral("Péntek"),
                       QStringLiteral("Szombat")};
}

QString FormatDateTime(const QString& format, TDateTime value)
{
    return TDateTimeFormatter(FormatSettings(), value).Run(format);
}

// ddddd expands ShortDateFormat, tt expands LongTimeFormat, and c gives the short date plus the
// long time when the time is non-zero.
QString DateToStr(TDateTime value) { return FormatDateTime(QStringLiteral("ddddd"), value); }
QString TimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("tt"), value); }
QString DateTimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("c"), value); }

bool TryStrToDateTime(const QString& text, TDateTime& result)
{
    TDateTimeScanner scanner(FormatSettings(), text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    bool hasTime = false;
    // A missing time leaves hour to msec at 0, giving midnight. TryEncodeDateTime then rejects
    // impossible values such as 2023.02.30 or 25:00.
    if (!scanner.Date(year, month, day) || !scanner.Time(hasTime, hour, minute, second, msec))
        return false;
    return TryEncodeDateTime(year, month, day, hour, minute, second, msec, result);
}

TDateTime StrToDateTime(const QString& text)
{
    TDateTime result = 0;
    if (!TryStrToDateTime(text, result))
        throw EConvertError(InvalidDateTimeMessage(text));
    return result;
}

TDateTime StrToDate(const QString& text)
{
    TDateTimeScanner scanner(FormatSettings(), text);
    int year = 0, month = 0, day = 0;
    TDateTime result = 0;
    // AtEnd demands only blanks after the date, so a text with a time part fails here.
    if (!scanner.Date(year, month, day) || !scanner.AtEnd() || !TryEncodeDateTime(year, month, day, 0, 0, 0, 0, result))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return result;
}

QString FormatFloat(double value, int decimals, bool thousands)
{
    // NaN and infinities get fixed texts, since FixedAbs needs a finite number.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Decimals are clamped to 0..18, so a negative count prints no fraction.
    decimals = std::clamp(decimals, 0, 18);
    bool isZero = false;
    const QString amount = FormatAbs(std::fabs(value), decimals, thousands, isZero);
    // A value that rounds to zero stays unsigned: -0.001 with 2 decimals gives 0.00, not -0.00.
    return value < 0 && !isZero ? QLatin1Char('-') + amount : amount;
}

QString CurrToStrF(double value)
{
    const TFormatSettings& fs = FormatSettings();
    if (!std::isfinite(value))
        return FormatFloat(value, 0) + QLatin1Char(' ') + fs.CurrencyString;
    bool isZero = false;
    const QString amount = FormatAbs(std::fabs(value), std::clamp(fs.CurrencyDecimals, 0, 18), true, isZero);
    // "$" stands for the symbol, "1" for the amount.
    static const char* const kPositive[] = {"$1", "1$", "$ 1", "1 $"};
    static const char* const kNegative[] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                            "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
    // Negative only when the rounded amount is non-zero, so -0.001 takes a positive pattern.
    const bool negative = value < 0 && !isZero;
    // Each index is clamped into its table. With the Hungarian settings, 1234.5 prints as 1 234,50
    // Ft (pattern 3) and -1234.5 as -1 234,50 Ft (pattern 8). The neutral ones give ¤1,234.50 and
    // -¤1,234.50.
    const char* pattern = negative ? kNegative[std::clamp(fs.NegCurrFormat, 0, 15)]
                                   : kPositive[std::clamp(fs.CurrencyFormat, 0, 3)];
    QString result;
    for (; *pattern != '\0'; ++pattern) {
        if (*pattern == '$')
            result += fs.CurrencyString;
        else if (*pattern == '1')
            result += amount;
        else
            result += QLatin1Char(*pattern);
    }
    return result;
}

QByteArray CipherString(const QByteArray& input, std::uint64_t key)
{
    QByteArray result(input.size(), '\0');
    for (qsizetype i = 0; i < input.size(); ++i) {
        // Each byte is XORed with bits 8 to 15 of the running key, and the key then advances from
        // the byte produced. Given EncipherString's output and the same starting key, the produced
        // bytes are the original ones. Both chains therefore advance alike, and the input comes
        // back.
        const auto out = static_cast<unsigned char>(static_cast<unsigned char>(input[i]) ^ ((key >> 8) & 255u));
        result[i] = static_cast<char>(out);
        key = (out + key) * 34479u + 48644u;  // modulo 2^64 by unsigned wrap-around
    }
    return result;
}

QByteArray EncipherString(const QByteArray& input, std::uint64_t key)
{
    QByteArray result(input.size(), '\0');
    for (qsizetype i = 0; i < input.size(); ++i) {
        const auto in = static_cast<unsigned char>(input[i]);
        result[i] = static_cast<char>(static_cast<unsigned char>(in ^ ((key >> 8) & 255u)));
        // The key advances from the input byte, the same byte CipherString produces when
        // reversing, which keeps the two in step.
        key = (in + key) * 34479u + 48644u;
    }
    return result;
}

void RaiseError(const QString& message)
{
    // Never returns; the message travels in an EMathError.
    throw EMathError(message);
}
