/*
 * The image file around loader.bin: one section .text at the kernel load
 * address holding exactly the raw image, entered at its first byte, where
 * startup lies.  The raw image arrives as loader_bin.o, which objcopy made
 * from the file named just "loader.bin" (hence the _binary_loader_bin_*
 * symbols) with the flags of read-only code; nothing else is linked in.
 * The build passes -z max-page-size=0x1000 so the one segment starts at
 * file offset 0x1000.
 */
#define LINKER_SCRIPT
#include "boot/layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
	. = KERNEL_LOAD_ADDRESS;

	.text : {
		startup = .;
		*(.text)
	}
}

ASSERT(SIZEOF(.text) > 0, "loader.bin is empty")
ASSERT(startup == KERNEL_LOAD_ADDRESS, "startup must be the image's first byte")
