/*
 * Cached KSEG0 and uncached KSEG1 are one RAM: each word written through
 * one window is read back through the other and stored again, then halt.
 */
	.set	noreorder
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	li	$t0, 0x80003000
	li	$t1, 0xA0003000
	li	$t2, 0x11111111
	sw	$t2, 0($t0)
	li	$t2, 0x22222222
	sw	$t2, 4($t1)
	lw	$t3, 0($t1)
	sw	$t3, 8($t0)
	lw	$t3, 4($t0)
	sw	$t3, 12($t1)
halt:
	b	halt
	nop
