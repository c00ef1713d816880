// libFuzzer harness: the version readers on arbitrary bytes, as a Windows executable
// and as an ELF file. They must never read outside the input, loop or crash.
#include "platform/VersionInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No copy: the sanitizer sees every read past the fuzzer's own buffer.
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString pe = PeFileVersionText(image);
    const QString elf = ElfFileVersionText(image);
    // The two formats exclude each other by their first bytes.
    if (!pe.isEmpty() && !elf.isEmpty())
        __builtin_trap();
    return 0;
}
