/*
 * Loads and stores of every width around two watched ranges, one
 * instruction per label (w_*), then a halt.  With data at 0x80100000, the
 * test watches loads and stores of [data, data + 0x40) and only loads of
 * [data + 0x48, data + 0x4A).  The unaligned-word forms show what the
 * watch records: the bytes the instruction takes or changes, not the
 * accesses Unicorn reports for them.
 */
	.set	noreorder
	.set	noat
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	li	$t0, 0x80100000
	li	$t1, 0x03020100
	li	$t2, 0x07060504
	li	$t4, 0xAABBCCDD
	.globl	w_sw0, w_sw4, w_lb5, w_lwl6, w_lwr1, w_swl10, w_swr13, w_sb16
	.globl	w_swl20, w_sb21, w_sh_out, w_lw_below, w_lw3c, w_lh3e, w_lwr3d
	.globl	w_sw48, w_lwl49, w_lwr4a, w_lw_after
w_sw0:	sw	$t1, 0($t0)
w_sw4:	sw	$t2, 4($t0)
w_lb5:	lb	$t3, 5($t0)
w_lwl6:	lwl	$t3, 6($t0)
w_lwr1:	lwr	$t3, 1($t0)
w_swl10: swl	$t4, 10($t0)
w_swr13: swr	$t4, 13($t0)
	/* Into the word that the swr just ended in: its own record. */
w_sb16:	sb	$t4, 16($t0)
	/* One byte at the start of its word, then a byte store next to it. */
w_swl20: swl	$t4, 20($t0)
w_sb21:	sb	$t4, 21($t0)
w_sh_out: sh	$t4, 0x40($t0)
w_lw_below: lw	$t5, -4($t0)
w_lw3c:	lw	$t5, 0x3C($t0)
w_lh3e:	lh	$t5, 0x3E($t0)
w_lwr3d: lwr	$t5, 0x3D($t0)
	/* The second range takes loads only. */
w_sw48:	sw	$t1, 0x48($t0)
	/* Bytes 0x48 and 0x49: inside. */
w_lwl49: lwl	$t5, 0x49($t0)
	/* Bytes 0x4A and 0x4B: outside, though Unicorn shows the word at 0x48. */
w_lwr4a: lwr	$t5, 0x4A($t0)
w_lw_after: lw	$t5, 0x4C($t0)
halt:
	b	halt
	nop
