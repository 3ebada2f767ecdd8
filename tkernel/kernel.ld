/*
 * Link layout of the test kernel: one flat block from kernel_load_address,
 * head first, then code and read-only data.  It has no writable data, so
 * nothing behind its last byte needs clearing before it runs.
 */
#define LINKER_SCRIPT
#include "boot/layout.h"
#include "tkernel/layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(kernel_image_start)

SECTIONS
{
	. = KERNEL_LOAD_ADDRESS;

	.text : {
		KEEP(*(.text.head))
		*(.text .text.*)
	}

	.rodata : {
		*(.rodata .rodata.*)
		. = ALIGN(4);
	}
	kernel_image_end = .;
	kernel_image_size = kernel_image_end - kernel_image_start;

	.writable (NOLOAD) : {
		*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
		*(.got .got.* .lit4 .lit8)
	}

	/DISCARD/ : {
		*(.comment) *(.note .note.*) *(.pdr) *(.mdebug.*) *(.gnu.attributes)
		*(.eh_frame .eh_frame_hdr) *(.MIPS.options) *(.MIPS.abiflags) *(.reginfo)
	}
}

ASSERT(SIZEOF(.writable) == 0, "the test kernel must not have writable data (.data/.bss)")
ASSERT(kernel_image_start == KERNEL_LOAD_ADDRESS, "the head must be the kernel's first byte")
ASSERT(kernel_entry_jump == KERNEL_LOAD_ADDRESS + TKERNEL_ENTRY_JUMP_OFFSET, "entry jump at 0x400")
ASSERT(kernel_magic_word == KERNEL_LOAD_ADDRESS + TKERNEL_MAGIC_OFFSET, "magic word offset")
ASSERT(kernel_length_word == KERNEL_LOAD_ADDRESS + TKERNEL_LENGTH_OFFSET, "length word offset")
