/*
 * Entry of the console driver.  Linked by the loader's own link script,
 * which wants its entry named startup at link_address; the driver is loaded
 * there directly, so all it needs is the main routine's stack.
 */
#include "boot/layout.h"

	.set	noreorder

	.section .text.boot_entry, "ax", @progbits
	.globl	startup
	.type	startup, @function
	.ent	startup
startup:
	la	$sp, stack_top - ARGUMENT_SAVE_AREA_SIZE
	la	$t0, console_driver_main
	jr	$t0
	nop
	.end	startup
	.size	startup, . - startup
