/*
 * Link layout of the loader: code at link_address with startup first, the
 * read-only texts right behind it, then the LZMA stream to the image's last
 * byte.  Everything above image_end is derived here from the stream's
 * length, which is why the loader is linked once the stream exists.
 */
#define LINKER_SCRIPT
#include "boot/layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
	. = LINK_ADDRESS;

	.text : {
		KEEP(*(.text.boot_entry))
		*(.text .text.*)
		code_end = .;
	}

	.rodata : {
		texts_start = .;
		*(.rodata .rodata.*)
		. = ALIGN(4);
		texts_end = .;
	}

	.stream : {
		stream_start = .;
		KEEP(*(.stream))
		image_end = .;
	}

	state_area = ALIGN(image_end, CACHE_LINE_SIZE) + IMAGE_RESERVE_SIZE;
	stack_top = state_area + STATE_AREA_SIZE + LOADER_STACK_SIZE;

	/* The loader keeps its only data in state_area; anything that asks
	   for writable sections would be copied and then never cleared. */
	.writable (NOLOAD) : {
		*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
		*(.got .got.* .lit4 .lit8)
	}

	/DISCARD/ : {
		*(.comment) *(.note .note.*) *(.pdr) *(.mdebug.*) *(.gnu.attributes)
		*(.eh_frame .eh_frame_hdr) *(.MIPS.options) *(.MIPS.abiflags) *(.reginfo)
	}
}

ASSERT(SIZEOF(.writable) == 0, "the loader must not have writable data (.data/.bss)")
ASSERT(startup == LINK_ADDRESS, "startup must be the raw image's first byte")
ASSERT(texts_start == code_end, "texts must follow the code directly")
ASSERT(stream_start == texts_end, "the stream must follow the texts directly")
ASSERT((stream_start & 3) == 0, "the stream must start on a 4-byte boundary")
ASSERT(image_end <= LINK_ADDRESS + (LINK_ADDRESS - KERNEL_LOAD_ADDRESS), "raw image too large to relocate")
