// Code page 1250 and the strict UTF-8 check that decides how a file is read.

#include "platform/TextCodec.h"

#include <QtTest>

// Data-driven checks of the code page 1250 encoder and decoder, the strict UTF-8 validator, and
// DecodeFileText, which chooses between the two encodings.
class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    void hungarianLetters_data();
    void hungarianLetters();
    void everyDefinedByteRoundTrips();
    void unmappableCharacters_data();
    void unmappableCharacters();
    void isValidUtf8_data();
    void isValidUtf8();
    void decodeFileText_data();
    void decodeFileText();
};

void TestTextCodec::hungarianLetters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("long umlauts") << QStringLiteral("őűŐŰ") << QByteArray::fromHex("f5fbd5db");
    QTest::newRow("accents, lower") << QStringLiteral("áéíóöúü") << QByteArray::fromHex("e1e9edf3f6fafc");
    QTest::newRow("accents, upper") << QStringLiteral("ÁÉÍÓÖÚÜ") << QByteArray::fromHex("c1c9cdd3d6dadc");
    QTest::newRow("euro, quotes, dash") << QStringLiteral("€„”–") << QByteArray::fromHex("80849496");
    // Tab, CR, LF and DEL map to themselves, so below 0x80 the code page agrees with ASCII.
    QTest::newRow("ASCII with controls") << QStringLiteral("a\tb\r\n\x7f") << QByteArray("a\tb\r\n\x7f");
    // QString(QChar(0)) has length 1, so a zero character must pass through as one zero byte
    // rather than end the text.
    QTest::newRow("zero byte") << QString(QChar(0)) << QByteArray(1, '\0');
}

void TestTextCodec::hungarianLetters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeCp1250(text), bytes);
    QCOMPARE(DecodeCp1250(bytes), text);
    // EncodeText with Cp1250 must give the same bytes as EncodeCp1250.
    QCOMPARE(EncodeText(text, TTextEncoding::Cp1250), bytes);
}

void TestTextCodec::everyDefinedByteRoundTrips()
{
    // The five byte values the code page leaves unassigned.
    const QList<int> undefined{0x81, 0x83, 0x88, 0x90, 0x98};
    QSet<QChar> characters;
    // Only the upper half is walked, because the lower half is the ASCII range already covered
    // above.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QByteArray byte(1, static_cast<char>(b));
        const QString decoded = DecodeCp1250(byte);
        QCOMPARE(decoded.size(), 1);
        // The bytes the code page leaves undefined stand for the C1 control of the same
        // value, so that they survive a rewrite.
        if (undefined.contains(b))
            QCOMPARE(decoded, QString(QChar(b)));
        else
            QVERIFY2(decoded[0].unicode() >= 0xA0, qPrintable(QString::number(b, 16)));
        // Each byte must survive a decode and re-encode, including the unassigned ones.
        QCOMPARE(EncodeCp1250(decoded), byte);
        characters.insert(decoded[0]);
    }
    // 128 distinct characters for the 128 bytes 0x80 to 0xFF show that decoding is one-to-one, so
    // encoding can invert it over this range.
    QCOMPARE(characters.size(), 128);  // no character twice
}

void TestTextCodec::unmappableCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // o with tilde sits where code page 1250 has o with double acute: no Latin-1 short cut.
    QTest::newRow("Latin-1 o tilde") << QStringLiteral("õ") << QByteArray("?");
    // U+0085 is a C1 control, but 0x85 is not one of the unassigned bytes, so no byte stands for
    // it and it encodes as '?'.
    QTest::newRow("C1 control without a byte") << QString(QChar(0x85)) << QByteArray("?");
    QTest::newRow("CJK") << QStringLiteral("a中b") << QByteArray("a?b");
    // The emoji is two UTF-16 units, yet it must give a single '?', so the encoder works on whole
    // code points.
    QTest::newRow("surrogate pair is one character") << QStringLiteral("x😀y") << QByteArray("x?y");
    // An unpaired high surrogate also gives exactly one '?'.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
}

void TestTextCodec::unmappableCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeCp1250(text), bytes);
}

void TestTextCodec::isValidUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    // Empty input counts as valid.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ASCII") << QByteArray("[Initial]") << true;
    QTest::newRow("two bytes") << QByteArray::fromHex("c591") << true;             // ő
    QTest::newRow("three bytes") << QByteArray::fromHex("e282ac") << true;         // €
    QTest::newRow("four bytes") << QByteArray::fromHex("f09f9880") << true;        // U+1F600
    QTest::newRow("highest") << QByteArray::fromHex("f48fbfbf") << true;           // U+10FFFF
    // Overlong forms, which use more bytes than the shortest encoding needs, are rejected at every
    // length.
    QTest::newRow("overlong two") << QByteArray::fromHex("c080") << false;
    QTest::newRow("overlong C1") << QByteArray::fromHex("c1bf") << false;
    QTest::newRow("overlong three") << QByteArray::fromHex("e08080") << false;
    QTest::newRow("overlong four") << QByteArray::fromHex("f08fbfbf") << false;
    // UTF-8 that encodes a surrogate code point is rejected.
    QTest::newRow("surrogate") << QByteArray::fromHex("eda080") << false;
    QTest::newRow("above U+10FFFF") << QByteArray::fromHex("f4908080") << false;
    QTest::newRow("F5 lead") << QByteArray::fromHex("f5808080") << false;
    QTest::newRow("lone continuation") << QByteArray::fromHex("80") << false;
    // A lead byte that is cut off at the end of the input.
    QTest::newRow("truncated at end") << QByteArray::fromHex("41c5") << false;
    QTest::newRow("bad continuation") << QByteArray::fromHex("c541") << false;
    // Code page 1250 bytes like these fail the check, and that is how DecodeFileText tells the two
    // encodings apart.
    QTest::newRow("code page 1250 text") << QByteArray::fromHex("c17276ed7a") << false;
}

void TestTextCodec::isValidUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(IsValidUtf8(bytes), valid);
}

// Lets TTextEncoding serve as a QTest column type.
Q_DECLARE_METATYPE(TTextEncoding)

void TestTextCodec::decodeFileText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TTextEncoding>("encoding");
    // The encoding reported when Cp1250 is passed as the preferred encoding.
    QTest::addColumn<TTextEncoding>("asciiAsCp1250");

    QTest::newRow("UTF-8") << QByteArray("n\xc3\xa9v") << QStringLiteral("név") << TTextEncoding::Utf8
                           << TTextEncoding::Utf8;
    // The byte order mark is removed from the decoded text.
    QTest::newRow("BOM dropped") << QByteArray("\xef\xbb\xbfx") << QStringLiteral("x") << TTextEncoding::Utf8
                                 << TTextEncoding::Utf8;
    // Bytes that are not valid UTF-8 fall back to Cp1250, whichever encoding is preferred.
    QTest::newRow("code page 1250") << QByteArray("n\xe9v\xf5") << QStringLiteral("névő")
                                    << TTextEncoding::Cp1250 << TTextEncoding::Cp1250;
    // Pure ASCII is valid in both encodings, so only this row's reported encoding follows the
    // preference; the text is the same either way.
    QTest::newRow("ASCII") << QByteArray("abc") << QStringLiteral("abc") << TTextEncoding::Utf8
                           << TTextEncoding::Cp1250;
}

void TestTextCodec::decodeFileText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(TTextEncoding, encoding);
    QFETCH(TTextEncoding, asciiAsCp1250);
    const TDecodedText decoded = DecodeFileText(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.encoding, encoding);
    // The preference only changes the reported encoding. The text must come out identical in every
    // row.
    const TDecodedText preferring = DecodeFileText(bytes, TTextEncoding::Cp1250);
    QCOMPARE(preferring.text, text);
    QCOMPARE(preferring.encoding, asciiAsCp1250);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "TestTextCodec.moc"
