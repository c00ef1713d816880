// libFuzzer harness: arbitrary bytes as an INI file of the product. Read the keys the
// program reads, write the key the upgrade check writes, read the file again: the
// written value must read back and every other value must stay as it was.
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

const std::vector<std::pair<QString, QString>>& ReadKeys()
{
    static const std::vector<std::pair<QString, QString>> keys{
        {QStringLiteral("Initial"), QStringLiteral("IBDBPath")},
        {QStringLiteral("initial"), QStringLiteral("NETDIR")},
        {QStringLiteral("Mentes"), QStringLiteral("Idopont")},
        {QStringLiteral("Mentes"), QStringLiteral("Szamitogep")},
        {QStringLiteral("Egyeb"), QStringLiteral("RESTORE")},
        {QStringLiteral("TfrmMain"), QStringLiteral("cboxAutoSave_Checked")},
    };
    return keys;
}

const QString& FilePath()
{
    // A private folder per process, on a RAM disk when there is one.
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return std::make_unique<QTemporaryDir>(base + QStringLiteral("/fuzzini-XXXXXX"));
    }();
    static const QString path = dir->filePath(QStringLiteral("Tarlom.ini"));
    return path;
}

[[noreturn]] void Fail(const char* what, const QString& section, const QString& key, const QString& before,
                       const QString& after)
{
    std::fprintf(stderr, "%s: [%s] %s: '%s' -> '%s'\n", what, qPrintable(section), qPrintable(key),
                 qPrintable(before), qPrintable(after));
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString& path = FilePath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }

    TIniFile ini(path);
    std::vector<QString> before;
    for (const auto& [section, key] : ReadKeys()) {
        before.push_back(ini.ReadString(section, key, QStringLiteral("<absent>")));
        (void)ini.ReadInteger(section, key, -1);
        (void)ini.ReadBool(section, key, false);
    }
    (void)ini.SectionExists(QStringLiteral("Initial"));

    const QString section = QStringLiteral("Initial");
    const QString key = QStringLiteral("Search_For_New_Version");
    try {
        ini.WriteString(section, key, QStringLiteral("1"));
    } catch (const Exception&) {
        return 0;
    }
    // The encoding is recognised from the bytes: a code page 1250 file whose only bytes
    // that are not UTF-8 were in the value just replaced can become valid UTF-8 and then
    // reads as UTF-8. Hungarian text in code page 1250 never forms UTF-8 sequences (its
    // accented letters are lead bytes followed by ASCII or by other lead bytes), so this
    // is a limit for made-up bytes only; the values are compared when it cannot occur.
    QByteArray originalBytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray rewritten;
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        rewritten = file.readAll();
    if (!IsValidUtf8(originalBytes) && IsValidUtf8(rewritten))
        return 0;

    ini.Reload();
    const QString written = ini.ReadString(section, key, QString());
    if (written != QStringLiteral("1") || !ini.ReadBool(section, key, false))
        Fail("written value does not read back", section, key, QStringLiteral("1"), written);

    TIniFile fresh(path);
    for (std::size_t i = 0; i < ReadKeys().size(); ++i) {
        const auto& [readSection, readKey] = ReadKeys()[i];
        const QString after = fresh.ReadString(readSection, readKey, QStringLiteral("<absent>"));
        if (after != before[i])
            Fail("another value changed", readSection, readKey, before[i], after);
    }
    return 0;
}
