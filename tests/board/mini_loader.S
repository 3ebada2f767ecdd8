/*
 * A loader in miniature, linked at link_address and loaded at
 * kernel_load_address (or at link_address for the direct path): the
 * start-up's coprocessor-0 writes, a position-independent self-copy up to
 * state_area with cache maintenance, then at the link address a few stack
 * stores, a four-instruction "kernel" planted at kernel_load_address with
 * cache maintenance over it, and the jump into it.  a0..a3 are never
 * touched.  The kernel's first three words are nops over the start-up's
 * first three mtc0 words.
 */
#include "boot/layout.h"
#include "boot/processor.h"
	.set	noreorder
	.set	noat

/* The deepest stack store, below the initial sp. */
#define STACK_DEPTH 200

	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	mtc0	$zero, $18
	mtc0	$zero, $19
	mtc0	$zero, $13
	mfc0	$t0, $12
	li	$t1, STATUS_CU0 | STATUS_LOW_FIVE
	or	$t0, $t0, $t1
	xori	$t0, $t0, STATUS_LOW_FIVE
	.globl	status_write
status_write:
	mtc0	$t0, $12
	ehb
	mtc0	$zero, $9
	mtc0	$zero, $11
	ehb

	la	$t2, here
	bal	here
	nop
here:
	subu	$t3, $ra, $t2
	beqz	$t3, go_to_link
	nop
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
	li	$t4, LINK_ADDRESS
	.globl	startup_cache_loop
startup_cache_loop:
	beq	$t4, $t6, copied
	nop
	cache	CACHE_HIT_WRITEBACK_INV_D, 0($t4)
	cache	CACHE_HIT_INVALIDATE_I, 0($t4)
	b	startup_cache_loop
	addiu	$t4, $t4, CACHE_LINE_SIZE
copied:
	sync
go_to_link:
	la	$t0, at_link
	jr	$t0
	nop

	.globl	at_link
at_link:
	la	$sp, stack_top - ARGUMENT_SAVE_AREA_SIZE
	sw	$zero, -4($sp)
	sw	$zero, -STACK_DEPTH($sp)
	sw	$zero, -8($sp)
	/* Neighbours of loader_stack that are not part of it. */
	la	$t0, state_area
	sw	$zero, 28($t0)
	la	$t0, stack_top
	sw	$zero, 0($t0)

	/* The kernel: nop, nop, nop, b . (and its delay slot). */
	.globl	plant_kernel
plant_kernel:
	li	$t4, KERNEL_LOAD_ADDRESS
	sw	$zero, 0($t4)
	sw	$zero, 4($t4)
	sw	$zero, 8($t4)
	li	$t5, 0x1000FFFF
	sw	$t5, 12($t4)
	sw	$zero, 16($t4)
	li	$t6, KERNEL_LOAD_ADDRESS + CACHE_LINE_SIZE
	.globl	kernel_cache_loop
kernel_cache_loop:
	cache	CACHE_HIT_WRITEBACK_INV_D, 0($t4)
	cache	CACHE_HIT_INVALIDATE_I, 0($t4)
	addiu	$t4, $t4, CACHE_LINE_SIZE
	bne	$t4, $t6, kernel_cache_loop
	nop
	sync
	.globl	hand_off
hand_off:
	li	$t0, KERNEL_LOAD_ADDRESS
	jr	$t0
	nop
