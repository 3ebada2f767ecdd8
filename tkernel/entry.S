/*
 * The test kernel's first bytes and its entry code.
 *
 * Shaped like a real kernel image: byte 0 is where the loader jumps, the
 * first 1,024 bytes are zero words that execute as no-ops, and at 0x400 a
 * jump leads to the entry code.  The words after the jump's delay slot are
 * never executed; they hold the magic and the length word that the pad tool
 * patches, so the kernel knows how many of its own bytes to checksum.
 */
#include "boot/layout.h"
#include "tkernel/layout.h"

	.set	noreorder
	.set	noat

	.section .text.head, "ax", @progbits
	.globl	kernel_image_start
kernel_image_start:
	.space	TKERNEL_ENTRY_JUMP_OFFSET
	.globl	kernel_entry_jump
kernel_entry_jump:
	j	kernel_entry
	nop
	.globl	kernel_magic_word
kernel_magic_word:
	.word	TKERNEL_MAGIC
	.globl	kernel_length_word
kernel_length_word:
	.word	kernel_image_size

	.section .text.kernel_entry, "ax", @progbits
	.globl	kernel_entry
	.type	kernel_entry, @function
	.ent	kernel_entry
kernel_entry:
	/* What we were handed, before anything here changes it: a0..a3 stay
	   where they are and become report_boot's first four arguments. */
	mfc0	$t0, $12		/* Status */
	move	$t1, $sp

	/* Our own stack, directly behind our last byte (padding included), so
	   the bytes we checksum are never written and a bad sp from whoever
	   entered us is only reported, never used. */
	la	$t2, kernel_length_word
	lw	$t2, 0($t2)
	li	$t3, KERNEL_LOAD_ADDRESS + TKERNEL_STACK_SIZE + TKERNEL_STACK_ALIGN - 1
	addu	$t3, $t3, $t2
	li	$t4, -TKERNEL_STACK_ALIGN
	and	$sp, $t3, $t4

	/* o32: the fifth and sixth arguments sit above the callee's 16-byte
	   save area; 24 bytes keep sp 8-aligned. */
	addiu	$sp, $sp, -24
	sw	$t1, 16($sp)
	jal	report_boot
	sw	$t0, 20($sp)

	.globl	kernel_halt
kernel_halt:
	b	kernel_halt
	nop
	.end	kernel_entry
	.size	kernel_entry, . - kernel_entry
