/*
 * One fault per case, chosen by a0: case k jumps to the slot at
 * entry + 0x100 + 32 * k, whose faulting instruction stands at slot + 16
 * (the words between are zero, which is nop).
 */
	.set	noreorder
	.set	noat
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	sll	$t0, $a0, 5
	la	$t1, slots
	addu	$t1, $t1, $t0
	jr	$t1
	nop

	.org	0x100
slots:
	/* 0: load from an odd address */
	li	$t2, 0x80002001
	.org	0x110
	lw	$t3, 0($t2)

	.org	0x120
	/* 1: a reserved instruction */
	.org	0x130
	.word	0x7C00003F

	.org	0x140
	/* 2: load beyond the end of RAM */
	li	$t2, 0x88000000
	.org	0x150
	lw	$t3, 0($t2)

	.org	0x160
	/* 3: jump beyond the end of RAM; the fault is the fetch there */
	li	$t2, 0x88000000
	.org	0x170
	jr	$t2
	nop

	.org	0x180
	/* 4: breakpoint */
	.org	0x190
	break

	.org	0x1A0
	/* 5: syscall */
	.org	0x1B0
	syscall

	.org	0x1C0
	/* 6: kuseg load with ERL clear goes through the empty TLB */
	li	$t2, 0x00002000
	.org	0x1D0
	lw	$t3, 0($t2)

	.org	0x1E0
	/* 7: store to an address that is not word-aligned */
	li	$t2, 0x80002002
	.org	0x1F0
	sw	$t3, 0($t2)

	.org	0x200
