// TDateTime arithmetic, the Hungarian formats, the clock seam and the string cipher.

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "support/DateTime.h"
#include "support/Locale.h"

#include <QtTest>
#include <random>

namespace {

// Fills the array from mt19937 seeded by the caller, so a given seed yields the same bytes on
// every run with the same standard library and failures can be reproduced.
QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(byte(generator));
    return bytes;
}

// Day 45429 is 2024-05-17 (see encodeDecode_data); adding 14.5/24 of a day gives about
// 45429.6041667, which decoding must round to exactly 14:30:00.000.
const TDateTime kMay17At1430 = 45429.0 + 14.5 / 24.0;  // as a computed fraction, not encoded

}  // namespace

// Later slots build their expected strings on the Hungarian formats set in initTestCase, and
// several replace the clock, which cleanup puts back after each test function.
class TestLocale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // An empty function hands Now back to the system clock, so a fake clock set by one test never
    // reaches the next.
    void cleanup() { SetClockForTesting({}); }

    void encodeDecode_data();
    void encodeDecode();
    void everyMinuteOfADayDecodesExactly();
    void invalidParts_data();
    void invalidParts();
    void dayOfTheWeek();
    void spans_data();
    void spans();
    void qDateTimeRoundTrip();
    void clockSeam();

    void formatDateTime_data();
    void formatDateTime();
    void strToDateTime_data();
    void strToDateTime();
    void strToDateTimeRejects_data();
    void strToDateTimeRejects();
    void strToDateTimeMessageNamesTheText();
    void strToDate();
    void formatParseRoundTrip();

    void formatFloat_data();
    void formatFloat();
    void currency_data();
    void currency();

    void cipherKnownAnswers_data();
    void cipherKnownAnswers();
    void cipherRoundTrip_data();
    void cipherRoundTrip();
    void cipherUsesLow16KeyBitsOnly();
    void raiseError();
};

void TestLocale::initTestCase()
{
    // Runs once before every test; the expected texts such as "2024.05.17", "du." and "1 234
    // 567,50 Ft" depend on these formats.
    ApplyHungarianFormats();
}

// ---- TDateTime ----------------------------------------------------------------------

void TestLocale::encodeDecode_data()
{
    // value counts days from 1899-12-30 with the time of day as the fraction; parts hold year,
    // month, day, hour, minute, second and millisecond.
    QTest::addColumn<TDateTime>("value");
    QTest::addColumn<QList<int>>("parts");  // y m d h n s z

    QTest::newRow("day zero") << 0.0 << QList<int>{1899, 12, 30, 0, 0, 0, 0};
    QTest::newRow("2024-05-17") << 45429.0 << QList<int>{2024, 5, 17, 0, 0, 0, 0};
    QTest::newRow("14:30 as a fraction") << kMay17At1430 << QList<int>{2024, 5, 17, 14, 30, 0, 0};
    // 45351 is 78 days before 45429: Feb 29 to Mar 31 is 31 days, April 30 and May 17.
    QTest::newRow("leap day") << 45351.0 << QList<int>{2024, 2, 29, 0, 0, 0, 0};
    // 86399999 of the 86400000 milliseconds in a day is 23:59:59.999.
    QTest::newRow("last millisecond") << 45429.0 + 86399999.0 / 86400000.0 << QList<int>{2024, 5, 17, 23, 59, 59, 999};
    // Under half a millisecond before midnight is midnight of the next day.
    QTest::newRow("rounds into next day") << 45429.0 + 86399999.6 / 86400000.0 << QList<int>{2024, 5, 18, 0, 0, 0, 0};
    // The largest date accepted; invalidParts rejects year 10000.
    QTest::newRow("9999-12-31") << 2958465.0 << QList<int>{9999, 12, 31, 0, 0, 0, 0};
}

void TestLocale::encodeDecode()
{
    QFETCH(TDateTime, value);
    QFETCH(QList<int>, parts);
    const TDateTimeParts p = DecodeDateTime(value);
    QCOMPARE((QList<int>{p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec}), parts);
    QCOMPARE(YearOf(value), parts[0]);
    QCOMPARE(MonthOf(value), parts[1]);
    QCOMPARE(DayOf(value), parts[2]);
    QCOMPARE(HourOf(value), parts[3]);
    const TDateTime encoded = EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
    // Re-encoding is compared to the second, not as equal doubles; for the row that rounds into
    // the next day the encoded value lies 0.4 ms after value.
    QCOMPARE(SecondsBetween(encoded, value), 0);
    QCOMPARE(DateOf(value), EncodeDate(parts[0], parts[1], parts[2]));
}

void TestLocale::everyMinuteOfADayDecodesExactly()
{
    // Fractions like 14:30 have no exact binary form; each must still read back whole.
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const TDateTime value = 45429.0 + minute / 1440.0;
        const TDateTimeParts p = DecodeDateTime(value);
        QCOMPARE(p.hour * 60 + p.minute, minute);
        QCOMPARE(p.second, 0);
        QCOMPARE(p.msec, 0);
        QCOMPARE(EncodeTime(p.hour, p.minute, 0) + 45429.0, value);
    }
}

// Each row puts one part out of range; 1900 has no Feb 29 because it is divisible by 100 but not
// by 400, and years run from 1 to 9999.
void TestLocale::invalidParts_data()
{
    QTest::addColumn<QList<int>>("parts");
    QTest::newRow("month 13") << QList<int>{2024, 13, 17, 14, 30, 0, 0};
    QTest::newRow("month 0") << QList<int>{2024, 0, 17, 14, 30, 0, 0};
    QTest::newRow("Feb 29, non-leap year") << QList<int>{2023, 2, 29, 0, 0, 0, 0};
    QTest::newRow("Feb 29, 1900") << QList<int>{1900, 2, 29, 0, 0, 0, 0};
    QTest::newRow("April 31") << QList<int>{2024, 4, 31, 0, 0, 0, 0};
    QTest::newRow("24:00") << QList<int>{2024, 5, 17, 24, 0, 0, 0};
    QTest::newRow("minute 60") << QList<int>{2024, 5, 17, 23, 60, 0, 0};
    QTest::newRow("second 60") << QList<int>{2024, 5, 17, 23, 59, 60, 0};
    QTest::newRow("msec 1000") << QList<int>{2024, 5, 17, 23, 59, 59, 1000};
    QTest::newRow("year 0") << QList<int>{0, 1, 1, 0, 0, 0, 0};
    QTest::newRow("year 10000") << QList<int>{10000, 1, 1, 0, 0, 0, 0};
}

void TestLocale::invalidParts()
{
    QFETCH(QList<int>, parts);
    TDateTime result = -1;
    // A failing TryEncodeDateTime leaves result at its preset -1, and EncodeDateTime throws
    // EConvertError for the same parts.
    QVERIFY(!TryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], result));
    QCOMPARE(result, -1.0);
    QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4],
                                                           parts[5], parts[6]));
}

void TestLocale::dayOfTheWeek()
{
    // Days are numbered 1 for Monday to 7 for Sunday, and the time of day does not matter: Sunday
    // plus 0.99 is still 7.
    QCOMPARE(DayOfTheWeek(0.0), 6);                          // 1899-12-30, a Saturday
    QCOMPARE(DayOfTheWeek(EncodeDate(2024, 5, 17)), 5);      // Friday
    QCOMPARE(DayOfTheWeek(EncodeDate(2024, 5, 19) + 0.99), 7);  // Sunday evening
    QCOMPARE(DayOfTheWeek(EncodeDate(2024, 5, 20)), 1);      // Monday
}

void TestLocale::spans_data()
{
    QTest::addColumn<TDateTime>("a");
    QTest::addColumn<TDateTime>("b");
    // Each count is truncated toward zero and does not depend on the order of a and b.
    QTest::addColumn<QList<qint64>>("spans");  // days, hours, minutes, seconds

    const TDateTime day = 45429.0;
    // Computed fractions: a plain truncation of 14:30 - 14:00 would give 29 minutes.
    QTest::newRow("half an hour") << day + 14.0 / 24.0 << kMay17At1430 << QList<qint64>{0, 0, 30, 1800};
    QTest::newRow("absolute") << kMay17At1430 << day + 14.0 / 24.0 << QList<qint64>{0, 0, 30, 1800};
    QTest::newRow("truncated") << EncodeDateTime(2024, 5, 17, 14, 0, 0) << EncodeDateTime(2024, 5, 17, 15, 59, 59)
                               << QList<qint64>{0, 1, 119, 7199};
    QTest::newRow("a minute short of a day") << EncodeDateTime(2024, 5, 17, 14, 30, 0)
                                             << EncodeDateTime(2024, 5, 18, 14, 29, 0)
                                             << QList<qint64>{0, 23, 1439, 86340};
    QTest::newRow("a week") << EncodeDate(2024, 5, 13) << EncodeDate(2024, 5, 20)
                            << QList<qint64>{7, 168, 10080, 604800};
    QTest::newRow("across a leap day") << EncodeDate(2024, 2, 28) << EncodeDate(2024, 3, 1)
                                       << QList<qint64>{2, 48, 2880, 172800};
    QTest::newRow("none") << day << day << QList<qint64>{0, 0, 0, 0};
}

void TestLocale::spans()
{
    QFETCH(TDateTime, a);
    QFETCH(TDateTime, b);
    QFETCH(QList<qint64>, spans);
    QCOMPARE((QList<qint64>{DaysBetween(a, b), HoursBetween(a, b), MinutesBetween(a, b), SecondsBetween(a, b)}),
             spans);
}

void TestLocale::qDateTimeRoundTrip()
{
    const QDateTime local(QDate(2024, 5, 17), QTime(14, 30, 5, 123));
    const TDateTime value = FromQDateTime(local);
    QCOMPARE(value, EncodeDateTime(2024, 5, 17, 14, 30, 5, 123));
    // A local QDateTime keeps its wall-clock parts both ways, milliseconds included.
    QCOMPARE(ToQDateTime(value), local);
    // A UTC instant becomes this machine's local time.
    QCOMPARE(FromQDateTime(local.toUTC()), value);
    // An invalid QDateTime becomes 0.0, which is 1899-12-30.
    QCOMPARE(FromQDateTime(QDateTime()), 0.0);
}

void TestLocale::clockSeam()
{
    SetClockForTesting([] { return kMay17At1430; });
    QCOMPARE(Now(), kMay17At1430);
    SetClockForTesting({});
    const TDateTime system = FromQDateTime(QDateTime::currentDateTime());
    // Once the fake is removed, Now must be within a minute of the system's local time.
    QVERIFY(MinutesBetween(Now(), system) < 1);
}

// ---- Formats ----------------------------------------------------------------------

void TestLocale::formatDateTime_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<TDateTime>("value");
    QTest::addColumn<QString>("expected");

    const TDateTime v = kMay17At1430;
    const TDateTime midnight = EncodeDate(2024, 5, 17);
    QTest::newRow("short date") << "ddddd" << v << "2024.05.17";
    QTest::newRow("long time") << "tt" << v << "14:30:00";
    QTest::newRow("short time") << "t" << v << "14:30";
    // c is the short date plus the long time, and at exactly midnight (next row) the time is left
    // off.
    QTest::newRow("c") << "c" << v << "2024.05.17 14:30:00";
    QTest::newRow("c at midnight") << "c" << midnight << "2024.05.17";
    QTest::newRow("empty format is c") << "" << v << "2024.05.17 14:30:00";
    QTest::newRow("long date") << "dddddd" << v << "2024. május 17.";
    QTest::newRow("day names") << "ddd dddd" << v << "P Péntek";
    QTest::newRow("month names") << "mmm mmmm" << v << "máj május";
    QTest::newRow("unpadded") << "yyyy.m.d h:n:s" << EncodeDateTime(2024, 1, 2, 3, 4, 5) << "2024.1.2 3:4:5";
    QTest::newRow("stamp") << "yymmddhhnn" << v << "2405171430";
    // mm straight after an hour reads as minutes; elsewhere it is the two-digit month.
    QTest::newRow("mm after hour is minutes") << "hh:mm" << v << "14:30";
    // "/" prints the date separator "." and ":" the time separator.
    QTest::newRow("separators") << "yyyy/mm/dd hh:nn" << v << "2024.05.17 14:30";
    QTest::newRow("quoted literals") << "'QX'yymmdd\"h\"" << v << "QX240517h";
    QTest::newRow("milliseconds") << "hh:nn:ss.zzz" << EncodeDateTime(2024, 5, 17, 9, 5, 7, 7) << "09:05:07.007";
    // ampm prints the locale's afternoon word, while am/pm and a/p print the literal letters, and
    // a 12-hour clock shows midnight as 12.
    QTest::newRow("ampm") << "h:nn ampm" << v << "2:30 du.";
    QTest::newRow("am/pm at midnight") << "h:nn am/pm" << EncodeDateTime(2024, 5, 17, 0, 5, 0) << "12:05 am";
    QTest::newRow("a/p") << "hh a/p" << v << "02 p";
    QTest::newRow("two-digit year 2000") << "yy" << EncodeDate(2000, 1, 1) << "00";
    QTest::newRow("log display line") << "'>>> 'yyyy.mm.dd hh:nn" << v << ">>> 2024.05.17 14:30";
}

void TestLocale::formatDateTime()
{
    QFETCH(QString, format);
    QFETCH(TDateTime, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatDateTime(format, value), expected);
}

void TestLocale::strToDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TDateTime>("expected");

    QTest::newRow("date and time") << "2024.05.17 14:30" << EncodeDateTime(2024, 5, 17, 14, 30, 0);
    QTest::newRow("with seconds") << "2024.05.17 14:00:02" << EncodeDateTime(2024, 5, 17, 14, 0, 2);
    QTest::newRow("date alone") << "2024.05.17" << EncodeDate(2024, 5, 17);
    QTest::newRow("unpadded") << "2024.5.7 9:05" << EncodeDateTime(2024, 5, 7, 9, 5, 0);
    QTest::newRow("closing separator") << "2024.05.17." << EncodeDate(2024, 5, 17);
    QTest::newRow("blanks around") << "  2024.05.17   14:30  " << EncodeDateTime(2024, 5, 17, 14, 30, 0);
    // The digits after the point are a fraction of a second, so ".5" is 500 ms, not 5 ms.
    QTest::newRow("milliseconds") << "2024.05.17 14:30:00.5" << EncodeDateTime(2024, 5, 17, 14, 30, 0, 500);
    QTest::newRow("Feb 29, leap year") << "2024.02.29" << EncodeDate(2024, 2, 29);
    QTest::newRow("Feb 29, 2000") << "2000.02.29 12:00" << EncodeDateTime(2000, 2, 29, 12, 0, 0);
    QTest::newRow("23:59") << "2024.05.17 23:59" << EncodeDateTime(2024, 5, 17, 23, 59, 0);
    QTest::newRow("00:00") << "2024.05.17 00:00" << EncodeDate(2024, 5, 17);
    // Two-digit years fall within fifty years of the clock's year (2024 in this test).
    QTest::newRow("two-digit year, recent") << "24.05.17 14:30" << EncodeDateTime(2024, 5, 17, 14, 30, 0);
    // 2099 would be 75 years after 2024, so "99" reads as 1999.
    QTest::newRow("two-digit year, past") << "99.12.31" << EncodeDate(1999, 12, 31);
}

void TestLocale::strToDateTime()
{
    QFETCH(QString, text);
    QFETCH(TDateTime, expected);
    // The clock is fixed to 2024 before parsing, so the two-digit-year rows resolve the same on
    // any day; cleanup restores the clock.
    SetClockForTesting([] { return kMay17At1430; });
    QCOMPARE(StrToDateTime(text), expected);
    TDateTime value = 0;
    QVERIFY(TryStrToDateTime(text, value));
    QCOMPARE(value, expected);
}

// Each row has either a part out of range or a wrong shape: other separator, missing parts, text
// after the time, no blank, too many digits or a sign.
void TestLocale::strToDateTimeRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("month 13") << "2024.13.17 14:30";
    QTest::newRow("month 0") << "2024.00.17";
    QTest::newRow("day 32") << "2024.05.32";
    QTest::newRow("Feb 29, non-leap year") << "2023.02.29";
    QTest::newRow("Feb 29, 1900") << "1900.02.29";
    QTest::newRow("24:00") << "2024.05.17 24:00";
    QTest::newRow("minute 60") << "2024.05.17 23:60";
    QTest::newRow("second 60") << "2024.05.17 23:59:60";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("words") << "tegnap";
    QTest::newRow("two parts") << "2024.05";
    QTest::newRow("other separator") << "2024-05-17";
    QTest::newRow("hour alone") << "2024.05.17 14";
    QTest::newRow("trailing text") << "2024.05.17 14:30 x";
    QTest::newRow("no blank before time") << "2024.05.1714:30";
    QTest::newRow("five-digit year") << "12024.05.17";
    QTest::newRow("three-digit month") << "2024.005.17";
    QTest::newRow("sign") << "2024.-5.17";
}

void TestLocale::strToDateTimeRejects()
{
    QFETCH(QString, text);
    TDateTime value = 12.5;
    QVERIFY(!TryStrToDateTime(text, value));
    // A failed TryStrToDateTime leaves the output value as it was.
    QCOMPARE(value, 12.5);
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDateTime(text));
}

void TestLocale::strToDateTimeMessageNamesTheText()
{
    try {
        StrToDateTime(QStringLiteral("2024.13.17 14:30"));
        QFAIL("no exception");
    } catch (const EConvertError& e) {
        // The message quotes the whole rejected text between single quotes.
        QCOMPARE(e.Message(), QStringLiteral("'2024.13.17 14:30' is not a valid date and time"));
    }
}

void TestLocale::strToDate()
{
    QCOMPARE(StrToDate(QStringLiteral("2024.05.17")), EncodeDate(2024, 5, 17));
    // StrToDate accepts a date alone; a time part makes it throw.
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDate(QStringLiteral("2024.05.17 14:30")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDate(QStringLiteral("2023.02.29")));
}

void TestLocale::formatParseRoundTrip()
{
    // The backup names rely on this road: short date + time, and back.
    const TDateTime value = kMay17At1430;
    QCOMPARE(DateToStr(value), QStringLiteral("2024.05.17"));
    QCOMPARE(TimeToStr(value), QStringLiteral("14:30:00"));
    QCOMPARE(StrToDateTime(DateToStr(value) + QLatin1Char(' ') + FormatDateTime(QStringLiteral("hh:nn"), value)),
             EncodeDateTime(2024, 5, 17, 14, 30, 0));
    const TDateTime withSeconds = EncodeDateTime(2024, 5, 17, 14, 0, 2);
    QCOMPARE(DateTimeToStr(withSeconds), QStringLiteral("2024.05.17 14:00:02"));
    QCOMPARE(StrToDateTime(DateTimeToStr(withSeconds)), withSeconds);
    // At midnight DateTimeToStr prints the date alone, and that text parses back to the same day.
    QCOMPARE(StrToDateTime(DateTimeToStr(EncodeDate(2024, 5, 17))), EncodeDate(2024, 5, 17));
}

// ---- Numbers ----------------------------------------------------------------------

void TestLocale::formatFloat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("thousands");
    QTest::addColumn<QString>("expected");

    // Groups of three digits are split with a blank and the decimal separator is a comma; false
    // leaves out the groups.
    QTest::newRow("grouped") << 1234567.891 << 2 << true << "1 234 567,89";
    QTest::newRow("ungrouped") << 1234567.891 << 2 << false << "1234567,89";
    QTest::newRow("three digits") << 999.0 << 0 << true << "999";
    QTest::newRow("four digits") << 1000.0 << 0 << true << "1 000";
    QTest::newRow("half up") << 0.5 << 0 << true << "1";
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, not round-half-to-even.
    QTest::newRow("half up, even") << 2.5 << 0 << true << "3";
    QTest::newRow("half away from zero") << -2.5 << 0 << true << "-3";
    // The double nearest 2.675 lies slightly below it, yet the result is 2,68, as if rounding the
    // decimal text as written.
    QTest::newRow("as written") << 2.675 << 2 << true << "2,68";
    // Rounding 999999.996 carries up to 1000000,00, which needs one more group.
    QTest::newRow("carry into a new group") << 999999.996 << 2 << true << "1 000 000,00";
    // -0.4 rounds to zero and is printed without a minus sign.
    QTest::newRow("no negative zero") << -0.4 << 0 << true << "0";
    QTest::newRow("small") << 0.0001234 << 6 << true << "0,000123";
    QTest::newRow("tiny") << 1e-20 << 2 << true << "0,00";
    QTest::newRow("large") << 1e15 << 0 << true << "1 000 000 000 000 000";
    QTest::newRow("zero") << 0.0 << 2 << true << "0,00";
    QTest::newRow("not a number") << std::nan("") << 2 << true << "NAN";
}

void TestLocale::formatFloat()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, thousands);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(value, decimals, thousands), expected);
}

void TestLocale::currency_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // Two decimals, grouping and the " Ft" suffix, with any minus sign before the digits.
    QTest::newRow("example") << 1234567.5 << "1 234 567,50 Ft";
    QTest::newRow("one") << 1.0 << "1,00 Ft";
    QTest::newRow("negative") << -1.0 << "-1,00 Ft";
    QTest::newRow("negative, grouped") << -1234567.5 << "-1 234 567,50 Ft";
    QTest::newRow("rounds to zero") << -0.001 << "0,00 Ft";
    // 999.995 rounds up to 1000,00 and gains a group, the same as-written rounding as FormatFloat.
    QTest::newRow("rounds up") << 999.995 << "1 000,00 Ft";
}

void TestLocale::currency()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(CurrToStrF(value), expected);
}

// ---- Cipher ----------------------------------------------------------------------

void TestLocale::cipherKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint64>("key");
    QTest::addColumn<QByteArray>("output");

    // These rows fix the exact output bytes, so any change to how the key evolves shows up; empty
    // input gives empty output.
    QTest::newRow("empty") << QByteArray() << quint64(0x1234) << QByteArray();
    // The first character is XORed with bits 8..15 of the key.
    QTest::newRow("first character") << QByteArray("A") << quint64(0xAB00) << QByteArray(1, char('A' ^ 0xAB));
    // This key has bits 8..15 all zero, so the first character passes through unchanged.
    QTest::newRow("bits 8..15 zero") << QByteArray("A") << quint64(0xFFFF'0000'00FF) << QByteArray("A");
    // Worked by hand: K = (1 + 0x100) * 34479 + 48644 = 8909747; (K >> 8) & 255 = 243 ...
    QTest::newRow("key feedback") << QByteArray(3, '\0') << quint64(0x100) << QByteArray::fromHex("01f3df");
    QTest::newRow("text") << QByteArray("Tarlom") << quint64(0x1234) << QByteArray::fromHex("465a43108e29");
    // ... and the products wrap modulo 2^64.
    QTest::newRow("wrap-around") << QByteArray("Tarlom") << ~quint64(0) << QByteArray::fromHex("ab4f3125bc7e");
}

void TestLocale::cipherKnownAnswers()
{
    QFETCH(QByteArray, input);
    QFETCH(quint64, key);
    QFETCH(QByteArray, output);
    QCOMPARE(CipherString(input, key), output);
}

void TestLocale::cipherRoundTrip_data()
{
    QTest::addColumn<quint64>("key");
    QTest::newRow("0") << quint64(0);
    QTest::newRow("0xFF, bits 8..15 zero") << quint64(0xFF);
    QTest::newRow("high bits only") << quint64(0xDEAD'BEEF'0000'0000);
    QTest::newRow("0x1234") << quint64(0x1234);
    QTest::newRow("all ones") << ~quint64(0);
}

// EncipherString followed by CipherString with the same key must give back the input, with the
// length unchanged for 0 to 255 bytes.
void TestLocale::cipherRoundTrip()
{
    QFETCH(quint64, key);
    for (const qsizetype length : {0, 1, 2, 9, 100, 254, 255}) {
        // The seed depends only on the length, so every key row enciphers the same data.
        const QByteArray plain = RandomBytes(length, static_cast<unsigned>(length) + 7u);
        const QByteArray stored = EncipherString(plain, key);
        QCOMPARE(stored.size(), length);
        // Checked only above 20 bytes, because a short output can match its input, as with the
        // first byte under key 0xFF.
        if (length > 20)
            QVERIFY(stored != plain);
        QCOMPARE(CipherString(stored, key), plain);
    }
}

void TestLocale::cipherUsesLow16KeyBitsOnly()
{
    const QByteArray text = RandomBytes(255, 1);
    // Both keys share the low 16 bits 0xDEF0, so every higher bit must be ignored; changing the
    // lowest bit must change the 255-byte result.
    QCOMPARE(CipherString(text, 0x1234'5678'9ABC'DEF0), CipherString(text, 0xDEF0));
    QVERIFY(CipherString(text, 0xDEF0) != CipherString(text, 0xDEF1));
}

void TestLocale::raiseError()
{
    try {
        // RaiseError throws EMathError whose message is the given text unchanged.
        RaiseError(QStringLiteral("Belső programhiba"));
        QFAIL("no exception");
    } catch (const EMathError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Belső programhiba"));
    }
}

QTEST_GUILESS_MAIN(TestLocale)
#include "TestLocale.moc"
