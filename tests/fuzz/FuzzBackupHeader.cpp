// libFuzzer harness: the backup header reader on arbitrary bytes. It must never read
// outside the input, loop or crash, and what it returns is a page size (and a source name only beside one).
#include "platform/firebird/BackupHeader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No copy: the sanitizer sees every read past the fuzzer's own buffer.
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<int> pageSize = BackupPageSize(head);
    if (pageSize && !IsPageSize(*pageSize))
        __builtin_trap();
    const std::optional<QString> source = BackupSourceDatabase(head);
    if (source && !pageSize)
        __builtin_trap();
    return 0;
}
