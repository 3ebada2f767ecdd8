/*
 * startup: the image's first byte and the boot monitor's entry point.
 *
 * Runs wherever the boot monitor put the image (0x80001000), so it is
 * position independent: it moves only by PC-relative branches and uses link
 * addresses only as values.  It never touches a0..a3, which carry the boot
 * monitor's arguments through to the kernel.
 */
#include "boot/layout.h"
#include "boot/processor.h"

	.set	noreorder
	.set	noat

	.section .text.boot_entry, "ax", @progbits
	.globl	startup
	.type	startup, @function
	.ent	startup
startup:
	/* Coprocessor 0: no watchpoint, no pending software interrupt. */
	mtc0	$zero, $18		/* WatchLo */
	mtc0	$zero, $19		/* WatchHi */
	mtc0	$zero, $13		/* Cause */
	/* Kernel mode, interrupts off, CU0 on; every other bit kept. */
	mfc0	$t0, $12
	li	$t1, STATUS_CU0 | STATUS_LOW_FIVE
	or	$t0, $t0, $t1
	xori	$t0, $t0, STATUS_LOW_FIVE
	mtc0	$t0, $12
	ehb
	mtc0	$zero, $9		/* Count */
	mtc0	$zero, $11		/* Compare: also acks a pending timer interrupt */
	ehb

	/* Where do we run?  ra - link address of here = relocation offset. */
	la	$t2, here
	bal	here
	nop
here:
	subu	$t3, $ra, $t2
	beqz	$t3, clear_state
	nop

	/* Ascending word copy to link_address, up to state_area (exclusive).
	   Addresses are KSEG0, so the signed order is the address order. */
	li	$t4, LINK_ADDRESS
	addu	$t5, $t4, $t3
	la	$t6, state_area
copy_word:
	lw	$t7, 0($t5)
	addiu	$t5, $t5, 4
	sw	$t7, 0($t4)
	addiu	$t4, $t4, 4
	slt	$t8, $t4, $t6
	bnez	$t8, copy_word
	nop

	/* Push the copy out of the D-cache and drop stale I-cache lines, so
	   the code fetched at link_address is the code just written. */
	li	$t4, LINK_ADDRESS & ~(CACHE_LINE_SIZE - 1)
	li	$t9, ~(CACHE_LINE_SIZE - 1)
	and	$t6, $t6, $t9
maintain_line:
	beq	$t4, $t6, copy_done
	nop
	cache	CACHE_HIT_WRITEBACK_INV_D, 0($t4)
	cache	CACHE_HIT_INVALIDATE_I, 0($t4)
	b	maintain_line
	addiu	$t4, $t4, CACHE_LINE_SIZE
copy_done:
	sync

clear_state:
	la	$t4, state_area
	la	$t6, state_area + STATE_AREA_SIZE
clear_word:
	beq	$t4, $t6, state_clear
	nop
	sw	$zero, 0($t4)
	b	clear_word
	addiu	$t4, $t4, 4
state_clear:
	/* The 16 bytes above sp are the o32 save area of the main routine. */
	la	$sp, stack_top - ARGUMENT_SAVE_AREA_SIZE
	la	$t0, unpack_and_start_kernel
	jr	$t0
	nop
	.end	startup
	.size	startup, . - startup
