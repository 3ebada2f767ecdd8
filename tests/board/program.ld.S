/*
 * Link script of the board's test programs.  PROGRAM_BASE (from the
 * command line) is where the program is linked; state_area and stack_top
 * follow the loader's layout rule from the program's length, so a program
 * can use them the way the loader does and the board derives the same
 * values from the loaded segment.
 */
#define LINKER_SCRIPT
#include "boot/layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(entry)

SECTIONS
{
	. = PROGRAM_BASE;
	.text : {
		KEEP(*(.text.entry))
		*(.text .text.*)
		*(.rodata .rodata.*)
		. = ALIGN(4);
	}
	program_end = .;
	state_area = ALIGN(LINK_ADDRESS + (program_end - PROGRAM_BASE), CACHE_LINE_SIZE) + IMAGE_RESERVE_SIZE;
	stack_top = state_area + STATE_AREA_SIZE + LOADER_STACK_SIZE;
	/* The largest workspace, 3147574 cells of 4 bytes. */
	workspace_end = stack_top + 4 * 3147574;

	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.note .note.*) *(.comment)
		*(.data .data.* .bss .bss.*)
	}
}
