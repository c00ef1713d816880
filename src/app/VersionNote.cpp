// The program's four-part version as an ELF note (section ".note.qxmentes", owner
// "QXMentes", type 1, the version text with its terminating zero), so that
// FileVersionText reads our own executable the way it reads the product's programs.
// The section is of note type and allocated, so the linker also lists it in the
// PT_NOTE segment, and marked retained so that garbage collection never drops it.
#include "Version.h"

// clang-format off
__asm__(
    ".pushsection .note.qxmentes, \"aR\", @note\n"
    "    .balign 4\n"
    "    .long 2f - 1f\n"           // name size, with the terminating zero
    "    .long 4f - 3f\n"           // descriptor size, with the terminating zero
    "    .long 1\n"                 // type
    "1:  .asciz \"QXMentes\"\n"
    "2:  .balign 4\n"
    "3:  .asciz \"" QX_VERSION_TEXT "\"\n"
    "4:  .balign 4\n"
    ".popsection\n");
// clang-format on
