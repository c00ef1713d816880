/*
 * Converts between bytes and QString for two encodings, UTF-8 and code page 1250. Decoding checks
 * the bytes with a strict UTF-8 validator and falls back to the code page table when that fails,
 * so any byte sequence decodes. Encoding to the code page maps each UTF-16 unit through a sorted
 * reverse of the same table and writes "?" for anything it lacks. The reverse table is built once,
 * on first use, and shared by every later call.
 */
#include "platform/TextCodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

// Code page 1250, bytes 0x80..0xFF. The five bytes the code page leaves undefined
// (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 controls of the same value, as Windows
// maps them, so a file that holds them survives a rewrite byte for byte.
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// One code point of the upper half, paired with the byte that stands for it.
struct ReverseEntry {
    char16_t code;
    unsigned char byte;
};

// The upper half sorted by code point, for encoding by binary search.
const std::vector<ReverseEntry>& ReverseTable()
{
    // Built on the first call from the 128 entries of kCp1250High, each paired with byte 0x80 plus
    // its index; the language makes this initialisation run once, even with several threads.
    static const std::vector<ReverseEntry> table = [] {
        std::vector<ReverseEntry> entries;
        for (std::size_t i = 0; i < kCp1250High.size(); ++i)
            entries.push_back({kCp1250High[i], static_cast<unsigned char>(0x80 + i)});
        // Sorting by code lets EncodeOne find an entry with lower_bound in about seven comparisons
        // instead of scanning all 128.
        std::sort(entries.begin(), entries.end(),
                  [](const ReverseEntry& a, const ReverseEntry& b) { return a.code < b.code; });
        return entries;
    }();
    return table;
}

// ASCII units pass through as their own byte. Any other unit is looked up in the reverse table,
// and one that is absent, a lone surrogate included, gives "?".
char EncodeOne(char16_t code)
{
    if (code < 0x80)
        return static_cast<char>(code);
    const auto& table = ReverseTable();
    // lower_bound returns the first entry whose code is not less than the sought one. Only an
    // exact match counts, so a code that falls between two entries ends in "?".
    const auto it = std::lower_bound(table.begin(), table.end(), code,
                                     [](const ReverseEntry& e, char16_t c) { return e.code < c; });
    if (it != table.end() && it->code == code)
        return static_cast<char>(it->byte);
    return '?';
}

// True for empty input as well, so the second form of DecodeFileText reports the caller's encoding
// for an empty file.
bool IsAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

}  // namespace

// Accepts only well-formed UTF-8. Lead bytes C2..DF, E0..EF and F0..F4 start sequences of 2, 3 and
// 4 bytes, and each continuation byte must have the form 10xxxxxx. The decoded value must not be
// overlong, a surrogate or above 0x10FFFF. Empty input is valid.
bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto n = static_cast<std::size_t>(bytes.size());
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // The lead byte's payload bits seed code, and each continuation byte adds six more. For C3
        // A9: code = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and so is
        // accepted.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            code = c & 0x1Fu;
            minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            code = c & 0x0Fu;
            minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            code = c & 0x07u;
            minimum = 0x10000;
        } else {
            return false;  // continuation byte first, C0/C1 overlong leads, F5..FF
        }
        // A sequence cut off by the end of the data makes the whole input invalid.
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (cc & 0x3Fu);
        }
        // minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. The upper
        // bound rejects F4 90 80 80, which decodes to 0x110000.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// One invalid byte anywhere sends the whole input to the code page decoder. That decoder accepts
// every byte, so this function never fails. A BOM is dropped only on the UTF-8 path.
TDecodedText DecodeFileText(const QByteArray& bytes)
{
    if (IsValidUtf8(bytes)) {
        const QByteArray body = bytes.startsWith(kUtf8Bom) ? bytes.mid(kUtf8Bom.size()) : bytes;
        return {QString::fromUtf8(body), TTextEncoding::Utf8};
    }
    return {DecodeCp1250(bytes), TTextEncoding::Cp1250};
}

TDecodedText DecodeFileText(const QByteArray& bytes, TTextEncoding asciiEncoding)
{
    TDecodedText decoded = DecodeFileText(bytes);
    // ASCII input decodes to the same text in either encoding, so only the reported encoding
    // changes.
    if (IsAscii(bytes))
        decoded.encoding = asciiEncoding;
    return decoded;
}

QString DecodeCp1250(const QByteArray& bytes)
{
    QString text;
    // Each byte becomes exactly one UTF-16 unit, so the string is sized once and then filled by
    // index.
    text.resize(bytes.size());
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b < 0x80 ? QChar(b) : QChar(kCp1250High[b - 0x80u]);
    }
    return text;
}

QByteArray EncodeCp1250(const QString& text)
{
    QByteArray bytes;
    // Each unit, and each surrogate pair, yields one byte, so the output never exceeds
    // text.size().
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A well-formed surrogate pair stands for a character above 0xFFFF, which the code page
        // cannot hold. Both units are consumed together, so the character gives a single "?".
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes.append('?');  // one character outside the code page, one "?"
            ++i;
            continue;
        }
        bytes.append(EncodeOne(ch.unicode()));
    }
    return bytes;
}

QByteArray EncodeText(const QString& text, TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf8 ? text.toUtf8() : EncodeCp1250(text);
}
