/*
 * Extracts a file-version text from an executable held in memory. For PE files it walks the
 * resource tree down to the version resources and reads the FileVersion string of one string
 * table; for ELF files it finds a note with a fixed owner and type and reads its descriptor as
 * text. Every read goes through TImageReader, which throws TBadImage at the first offset outside
 * the image. The public functions turn that into an empty string, while inner loops catch it per
 * resource, section or segment, so one damaged item does not end the search. The kMax limits cap
 * every loop.
 */
#include "platform/VersionInfo.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Executables larger than this are read only up to here: the headers and the version
// data of every file we look at lie near the start.
constexpr qint64 kMaxImageSize = 64LL * 1024 * 1024;

// Limits that keep hostile input from making the walks long.
constexpr std::uint32_t kMaxPeSections = 96;           // the loader's own limit
// Applied by the directory lambda to the sum of named and numbered entries. Entries beyond it are
// never looked at, and that is no error.
constexpr std::uint32_t kMaxDirectoryEntries = 1024;   // per resource directory
// Counted over every language entry of every version resource together. Going past it ends the
// search with an empty result.
constexpr int kMaxVersionResources = 64;               // resource data entries examined
constexpr int kMaxChildren = 1024;                     // per version block
// Keys of up to this many characters pass. A block whose key has no terminating zero within that
// range is treated as bad.
constexpr int kMaxKeyChars = 256;
// A longer FileVersion value is cut off here rather than rejected.
constexpr int kMaxValueChars = 1024;
// Applies separately to note sections and to note segments.
constexpr int kMaxNoteSections = 256;
// Counted through m_notes over every call of FindInNotes on one finder. Once it is exceeded, each
// later call throws at its first note.
constexpr int kMaxNotes = 4096;
// Bytes of a descriptor scanned for the terminating zero. A longer text is cut off at this length.
constexpr std::uint64_t kMaxNoteText = 256;

// Thrown by the reader at the first offset or length that does not fit; the public
// functions turn it into an empty text.
struct TBadImage {};

// Bounds-checked little- or big-endian reads over the bytes of a file image.
class TImageReader {
public:
    // Keeps a pointer into the array's data, so the array must outlive the reader and stay
    // unchanged while the reader is in use.
    explicit TImageReader(const QByteArray& image, bool bigEndian = false)
        : m_data(reinterpret_cast<const unsigned char*>(image.constData())),
          m_size(static_cast<std::uint64_t>(image.size())), m_bigEndian(bigEndian)
    {
    }

    std::uint64_t Size() const { return m_size; }
    void SetBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }

    // Written as length <= m_size - offset, after offset <= m_size, so offset + length is never
    // computed and cannot wrap around for huge 64-bit values.
    bool Has(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    void Require(std::uint64_t offset, std::uint64_t length) const
    {
        if (!Has(offset, length))
            throw TBadImage{};
    }

    std::uint8_t U8(std::uint64_t offset) const
    {
        Require(offset, 1);
        return m_data[offset];
    }
    std::uint16_t U16(std::uint64_t offset) const { return static_cast<std::uint16_t>(Uint(offset, 2)); }
    std::uint32_t U32(std::uint64_t offset) const { return static_cast<std::uint32_t>(Uint(offset, 4)); }
    std::uint64_t U64(std::uint64_t offset) const { return Uint(offset, 8); }

    const char* Bytes(std::uint64_t offset, std::uint64_t length) const
    {
        Require(offset, length);
        return reinterpret_cast<const char*>(m_data + offset);
    }

private:
    // Assembles length bytes in the current byte order. Bytes 01 02 give 0x0201 little-endian and
    // 0x0102 big-endian.
    std::uint64_t Uint(std::uint64_t offset, unsigned length) const
    {
        Require(offset, length);
        std::uint64_t value = 0;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned shift = 8 * (m_bigEndian ? length - 1 - i : i);
            value |= static_cast<std::uint64_t>(m_data[offset + i]) << shift;
        }
        return value;
    }

    const unsigned char* m_data;
    std::uint64_t m_size;
    bool m_bigEndian;
};

// Rounds value up to the next multiple of alignment counted from base, not from zero. For value
// 13, base 8 and alignment 4: rest = 5 % 4 = 1, so the result is 16.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t base, std::uint64_t alignment)
{
    const std::uint64_t rest = (value - base) % alignment;
    return rest == 0 ? value : value + (alignment - rest);
}

// ---- PE: MZ header -> PE header -> sections -> resources -> VS_VERSIONINFO ----------

struct TPeSection {
    // Read from each section header: the address at +12, the size of its data in the file at +16,
    // and that data's file offset at +20.
    std::uint64_t virtualAddress = 0;
    std::uint64_t rawSize = 0;
    std::uint64_t rawOffset = 0;
};

class TPeImage {
public:
    // Follows the offset stored at 0x3C to the PE signature. The COFF header that comes next gives
    // the section count at +2 and the optional header's size at +16, and the optional header
    // begins 20 bytes in. The whole optional header must lie in the image before any field of it
    // is trusted.
    explicit TPeImage(const TImageReader& reader) : m_reader(reader)
    {
        if (m_reader.U16(0) != 0x5A4D)  // "MZ"
            throw TBadImage{};
        const std::uint64_t pe = m_reader.U32(0x3C);
        if (m_reader.U32(pe) != 0x00004550)  // "PE\0\0"
            throw TBadImage{};
        const std::uint64_t coff = pe + 4;
        const std::uint32_t sectionCount = m_reader.U16(coff + 2);
        const std::uint64_t optionalSize = m_reader.U16(coff + 16);
        const std::uint64_t optional = coff + 20;
        m_reader.Require(optional, optionalSize);

        std::uint64_t directories = 0;
        switch (m_reader.U16(optional)) {
        case 0x10B: directories = optional + 96; break;   // PE32
        case 0x20B: directories = optional + 112; break;  // PE32+
        default: throw TBadImage{};
        }
        // The count of data directories is the 4-byte field just before them. Each directory is 8
        // bytes, and the resource directory is the one at index 2.
        const std::uint32_t directoryCount = m_reader.U32(directories - 4);
        const std::uint64_t resourceEntry = directories + 2 * 8;
        // Fewer than three directories, or an optional header too short to hold the third one,
        // means there is no resource entry to read.
        if (directoryCount < 3 || resourceEntry + 8 > optional + optionalSize)
            throw TBadImage{};
        m_resourceRva = m_reader.U32(resourceEntry);

        if (sectionCount > kMaxPeSections)
            throw TBadImage{};
        // The section table follows the optional header directly, 40 bytes per section. Each
        // header is read through the reader, so a table that runs off the image throws.
        const std::uint64_t table = optional + optionalSize;
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t header = table + 40ULL * i;
            m_sections.push_back({m_reader.U32(header + 12), m_reader.U32(header + 16), m_reader.U32(header + 20)});
        }
    }

    std::uint32_t ResourceRva() const { return m_resourceRva; }

    // File offset of a relative virtual address that lies in a section's file data. The
    // whole section must be there: a cut copy of an executable is a damaged one.
    std::uint64_t Offset(std::uint64_t rva) const
    {
        for (const TPeSection& section : m_sections) {
            if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
                m_reader.Require(section.rawOffset, section.rawSize);
                return section.rawOffset + (rva - section.virtualAddress);
            }
        }
        throw TBadImage{};
    }

private:
    // A reference to the caller's reader, so a TPeImage must not outlive it.
    const TImageReader& m_reader;
    std::vector<TPeSection> m_sections;
    std::uint32_t m_resourceRva = 0;
};

// One node of the version tree: length, value length, type, key, value, children.
struct TVersionBlock {
    // All offsets are absolute within the image. end is the first byte past the block, which is
    // also the limit for its children.
    std::uint64_t end = 0;
    std::uint16_t valueLength = 0;
    QString key;
    std::uint64_t valueStart = 0;
    std::uint64_t childrenStart = 0;
};

// Reads the three 16-bit header fields (length, value length, type) and the zero-terminated UTF-16
// key that follows them. limit is the parent's end, so a child cannot reach past its parent. root
// is where the VS_VERSIONINFO begins, and all 4-byte alignment is counted from it.
TVersionBlock ReadVersionBlock(const TImageReader& reader, std::uint64_t start, std::uint64_t limit, std::uint64_t root)
{
    const std::uint16_t length = reader.U16(start);
    // Fewer than 6 bytes cannot hold the header itself.
    if (length < 6 || start + length > limit)
        throw TBadImage{};
    TVersionBlock block;
    block.end = start + length;
    block.valueLength = reader.U16(start + 2);
    const std::uint16_t type = reader.U16(start + 4);

    std::uint64_t offset = start + 6;
    for (int count = 0;; ++count, offset += 2) {
        if (offset + 2 > block.end || count > kMaxKeyChars)
            throw TBadImage{};
        const char16_t ch = reader.U16(offset);
        if (ch == 0)
            break;
        block.key.append(QChar(ch));
    }
    // The value starts after the key's zero, aligned to 4. With start = root = 0 and the key
    // "VS_VERSION_INFO" (15 characters), the zero lies at 36, so this gives AlignUp(38, 0, 4) =
    // 40.
    block.valueStart = AlignUp(offset + 2, root, 4);
    // Text values count their length in characters, binary ones in bytes.
    const std::uint64_t valueBytes = type == 1 ? 2ULL * block.valueLength : block.valueLength;
    // Continuing that example with a binary value of 52 bytes: 40 + 52 = 92, already aligned.
    // childrenStart may lie past end; ForEachChild then simply finds no children.
    block.childrenStart = AlignUp(block.valueStart + valueBytes, root, 4);
    return block;
}

// Calls visit(child) for each child of the block until it returns true.
template <typename Visit>
bool ForEachChild(const TImageReader& reader, const TVersionBlock& parent, std::uint64_t root, Visit visit)
{
    // Stops after kMaxChildren children, when fewer than 6 bytes remain, or when visit returns
    // true. A malformed child throws out through the caller.
    std::uint64_t offset = parent.childrenStart;
    for (int count = 0; count < kMaxChildren && offset + 6 <= parent.end; ++count) {
        const TVersionBlock child = ReadVersionBlock(reader, offset, parent.end, root);
        if (visit(child))
            return true;
        // Siblings are also aligned to 4 from the VS_VERSIONINFO's start.
        offset = AlignUp(child.end, root, 4);
    }
    return false;
}

// "StringFileInfo\040E04E2\FileVersion" of one VS_VERSIONINFO; "" when it is absent.
QString FileVersionOfVersionInfo(const TImageReader& reader, std::uint64_t start, std::uint64_t size)
{
    // start serves both as the block's position and as the root for alignment.
    const TVersionBlock root = ReadVersionBlock(reader, start, start + size, start);
    if (root.key != QLatin1String("VS_VERSION_INFO"))
        return {};
    QString result;
    // Three nested walks: StringFileInfo, then the string table with the key 040E04E2 compared
    // case-insensitively, then FileVersion. A true from the innermost visit ends every enclosing
    // walk at once.
    ForEachChild(reader, root, start, [&](const TVersionBlock& fileInfo) {
        if (fileInfo.key != QLatin1String("StringFileInfo"))
            return false;
        return ForEachChild(reader, fileInfo, start, [&](const TVersionBlock& table) {
            if (table.key.compare(QLatin1String("040E04E2"), Qt::CaseInsensitive) != 0)
                return false;
            return ForEachChild(reader, table, start, [&](const TVersionBlock& value) {
                if (value.key.compare(QLatin1String("FileVersion"), Qt::CaseInsensitive) != 0)
                    return false;
                // An empty value also ends the walk, leaving result empty. The caller then moves
                // on to the next version resource.
                if (value.valueLength == 0)
                    return true;
                // Producers disagree on whether the length counts characters or bytes;
                // the text ends at its terminating zero or at the end of the block.
                for (std::uint64_t offset = value.valueStart;
                     offset + 2 <= value.end && result.size() < kMaxValueChars; offset += 2) {
                    const char16_t ch = reader.U16(offset);
                    if (ch == 0)
                        break;
                    result.append(QChar(ch));
                }
                return true;
            });
        });
    });
    return result;
}

// A resource directory address of zero means the image has no resources.
QString ReadPeFileVersion(const TImageReader& reader)
{
    const TPeImage pe(reader);
    if (pe.ResourceRva() == 0)
        return {};
    // The file offset of the resource tree's root. Every subdirectory and data entry offset in the
    // tree is relative to it.
    const std::uint64_t base = pe.Offset(pe.ResourceRva());

    struct TDirectory {
        std::uint64_t firstEntry;
        std::uint32_t count;
    };
    // A resource directory is a 16-byte header, with the counts of named and numbered entries at
    // +12 and +14, followed by 8-byte entries.
    const auto directory = [&](std::uint64_t offset) {
        const std::uint32_t count = std::uint32_t{reader.U16(offset + 12)} + reader.U16(offset + 14);
        return TDirectory{offset + 16, std::min(count, kMaxDirectoryEntries)};
    };
    // At the type and name levels an entry must point to another directory, which is marked by the
    // high bit. Any other entry is treated as bad.
    const auto subdirectory = [&](std::uint64_t entry) -> std::uint64_t {
        const std::uint32_t target = reader.U32(entry + 4);
        if ((target & 0x80000000U) == 0)
            throw TBadImage{};
        return base + (target & 0x7FFFFFFFU);
    };

    // Type level: RT_VERSION (16); name level: every resource; language level: every
    // language. The first version resource holding the Hungarian value wins.
    int examined = 0;
    const TDirectory types = directory(base);
    for (std::uint32_t t = 0; t < types.count; ++t) {
        const std::uint64_t typeEntry = types.firstEntry + 8ULL * t;
        // The id is compared as a full 32-bit value, so a named entry, whose high bit is set,
        // never matches.
        if (reader.U32(typeEntry) != 16)
            continue;
        const TDirectory names = directory(subdirectory(typeEntry));
        for (std::uint32_t n = 0; n < names.count; ++n) {
            const TDirectory languages = directory(subdirectory(names.firstEntry + 8ULL * n));
            for (std::uint32_t l = 0; l < languages.count; ++l) {
                // Every language entry counts, including those skipped below.
                if (++examined > kMaxVersionResources)
                    return {};
                const std::uint32_t target = reader.U32(languages.firstEntry + 8ULL * l + 4);
                // At the language level an entry should point to data. One that points to yet
                // another directory is skipped.
                if ((target & 0x80000000U) != 0)
                    continue;
                // The data entry holds the data's address at +0 and its size at +4. The address is
                // mapped to a file offset through the sections.
                const std::uint64_t dataEntry = base + target;
                const std::uint64_t data = pe.Offset(reader.U32(dataEntry));
                const std::uint32_t size = reader.U32(dataEntry + 4);
                // The whole resource must lie in the image before its blocks are parsed. A failure
                // here, outside the try, ends the whole search.
                reader.Require(data, size);
                try {
                    const QString text = FileVersionOfVersionInfo(reader, data, size);
                    if (!text.isEmpty())
                        return text;
                } catch (const TBadImage&) {
                    // A damaged resource does not hide a sound one after it.
                }
            }
        }
    }
    return {};
}

// ---- ELF: our own note, owner "QXMentes", type 1, the version text ------------------

constexpr char kNoteOwner[] = "QXMentes";  // with its terminating zero: 9 bytes
// Together with the owner, the type a note must carry to be taken as the version text.
constexpr std::uint32_t kNoteType = 1;

// Takes a non-const reader because Find switches its byte order to the file's encoding. The note
// limit is counted over the finder's whole life.
class TElfNoteFinder {
public:
    explicit TElfNoteFinder(TImageReader& reader) : m_reader(reader) {}

    QString Find()
    {
        // The reader still reads little-endian at this point, and the magic bytes are read before
        // the byte order is known.
        if (m_reader.U32(0) != 0x464C457FU)  // "\x7f" "ELF", read little-endian
            throw TBadImage{};
        // The class byte (1 for 32-bit, 2 for 64-bit) and the data-encoding byte (1 for
        // little-endian, 2 for big-endian) set how every later field is read.
        const std::uint8_t elfClass = m_reader.U8(4);
        const std::uint8_t encoding = m_reader.U8(5);
        if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
            throw TBadImage{};
        m_reader.SetBigEndian(encoding == 2);
        m_is64 = elfClass == 2;

        QString text;
        // Section headers first; a file stripped of them still has its PT_NOTE segment.
        try {
            if (FindInSections(text))
                return text;
        } catch (const TBadImage&) {
        }
        // A failure inside FindInSegments is not caught here. It reaches ElfFileVersionText, which
        // returns an empty string.
        FindInSegments(text);
        return text;
    }

private:
    // Addresses, offsets and sizes are 8 bytes in 64-bit files and 4 bytes in 32-bit ones.
    std::uint64_t Word(std::uint64_t offset) const { return m_is64 ? m_reader.U64(offset) : m_reader.U32(offset); }

    // Reads the section header table's offset, entry size and entry count from the ELF header. The
    // minimum entry size guarantees that the type, offset, size and alignment fields of each
    // header lie inside its entry.
    bool FindInSections(QString& text)
    {
        const std::uint64_t tableOffset = Word(m_is64 ? 40 : 32);
        const std::uint16_t entrySize = m_reader.U16(m_is64 ? 58 : 46);
        const std::uint16_t count = m_reader.U16(m_is64 ? 60 : 48);
        if (tableOffset == 0 || count == 0 || entrySize < (m_is64 ? 64 : 40))
            return false;
        int noteSections = 0;
        for (std::uint32_t i = 0; i < count && noteSections < kMaxNoteSections; ++i) {
            const std::uint64_t header = tableOffset + std::uint64_t{entrySize} * i;
            if (m_reader.U32(header + 4) != 7)  // SHT_NOTE
                continue;
            ++noteSections;
            const std::uint64_t offset = Word(header + (m_is64 ? 24 : 16));
            const std::uint64_t size = Word(header + (m_is64 ? 32 : 20));
            const std::uint64_t alignment = Word(header + (m_is64 ? 48 : 32));
            try {
                if (FindInNotes(offset, size, alignment, text))
                    return true;
            } catch (const TBadImage&) {
                // A damaged note section does not hide a sound one after it.
            }
        }
        return false;
    }

    // The same walk over the program header table. The segment's size in the file is read at 32 or
    // 16, and its alignment at 48 or 28.
    bool FindInSegments(QString& text)
    {
        const std::uint64_t tableOffset = Word(m_is64 ? 32 : 28);
        const std::uint16_t entrySize = m_reader.U16(m_is64 ? 54 : 42);
        const std::uint16_t count = m_reader.U16(m_is64 ? 56 : 44);
        if (tableOffset == 0 || count == 0 || entrySize < (m_is64 ? 56 : 32))
            return false;
        int noteSegments = 0;
        for (std::uint32_t i = 0; i < count && noteSegments < kMaxNoteSections; ++i) {
            const std::uint64_t header = tableOffset + std::uint64_t{entrySize} * i;
            if (m_reader.U32(header) != 4)  // PT_NOTE
                continue;
            ++noteSegments;
            const std::uint64_t offset = Word(header + (m_is64 ? 8 : 4));
            const std::uint64_t size = Word(header + (m_is64 ? 32 : 16));
            const std::uint64_t alignment = Word(header + (m_is64 ? 48 : 28));
            try {
                if (FindInNotes(offset, size, alignment, text))
                    return true;
            } catch (const TBadImage&) {
            }
        }
        return false;
    }

    // Walks the notes of one note section or segment.
    bool FindInNotes(std::uint64_t offset, std::uint64_t size, std::uint64_t alignment, QString& text)
    {
        // The whole note area must lie in the image. Otherwise this section or segment is bad, and
        // the caller goes on with the next one.
        if (!m_reader.Has(offset, size))
            throw TBadImage{};
        // Note fields are padded to 8 bytes only when the area declares alignment 8; any other
        // value pads to 4.
        const std::uint64_t step = alignment == 8 ? 8 : 4;
        const std::uint64_t end = offset + size;
        while (offset + 12 <= end) {
            if (++m_notes > kMaxNotes)
                throw TBadImage{};
            const std::uint64_t nameSize = m_reader.U32(offset);
            const std::uint64_t descSize = m_reader.U32(offset + 4);
            const std::uint32_t type = m_reader.U32(offset + 8);
            const std::uint64_t name = offset + 12;
            // Padding is counted from the note's start. For a note at 100 with a 9-byte name: the
            // name is at 112, the descriptor at AlignUp(121, 100, 4) = 124, and with a 10-byte
            // descriptor the next note starts at AlignUp(134, 100, 4) = 136.
            const std::uint64_t desc = AlignUp(name + nameSize, offset, step);
            const std::uint64_t next = AlignUp(desc + descSize, offset, step);
            // A note that runs past the end of its area makes the area bad.
            if (next > end)
                throw TBadImage{};
            // The name size must equal the owner's 9 bytes, terminating zero included, and every
            // byte must match.
            if (type == kNoteType && nameSize == sizeof kNoteOwner
                && std::equal(kNoteOwner, kNoteOwner + sizeof kNoteOwner, m_reader.Bytes(name, nameSize))) {
                const char* bytes = m_reader.Bytes(desc, descSize);
                // The text ends at the first zero, at the end of the descriptor, or at
                // kMaxNoteText bytes, whichever comes first.
                const auto length = static_cast<qsizetype>(
                    std::find(bytes, bytes + std::min(descSize, kMaxNoteText), '\0') - bytes);
                text = QString::fromUtf8(bytes, length);
                return true;
            }
            offset = next;
        }
        return false;
    }

    TImageReader& m_reader;
    bool m_is64 = false;
    // Not reset between areas, so kMaxNotes bounds all the notes one Find examines.
    int m_notes = 0;
};

}  // namespace

// Any out-of-range read while parsing yields an empty string. A sound image without a version
// value yields one as well.
QString PeFileVersionText(const QByteArray& image)
{
    try {
        const TImageReader reader(image);
        return ReadPeFileVersion(reader);
    } catch (const TBadImage&) {
        return {};
    }
}

QString ElfFileVersionText(const QByteArray& image)
{
    try {
        TImageReader reader(image);
        return TElfNoteFinder(reader).Find();
    } catch (const TBadImage&) {
        return {};
    }
}

// Folders and missing paths give an empty string. Only the first kMaxImageSize bytes are read, and
// the first bytes choose the parser. A file that is neither PE nor ELF gives an empty string.
QString FileVersionText(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = file.read(kMaxImageSize);
    if (image.startsWith("MZ"))
        return PeFileVersionText(image);
    if (image.startsWith("\x7f" "ELF"))
        return ElfFileVersionText(image);
    return {};
}
