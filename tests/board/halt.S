/*
 * Straight-line code, a short loop and a halt, with milestones at fixed
 * instruction counts: 4 (mid_block), 8 (loop_branch, first arrival), 16
 * (halt_here, where the boot ends).  The first block runs from entry to the
 * loop's delay slot, so mid_block and loop_branch lie inside a block.
 */
	.set	noreorder
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	nop
	nop
	nop
	nop
	.globl	mid_block
mid_block:
	nop
	nop
	li	$t0, 3
loop:
	addiu	$t0, $t0, -1
	.globl	loop_branch
loop_branch:
	bnez	$t0, loop
	nop
	.globl	halt_here
halt_here:
	b	halt_here
	nop
	.globl	never_reached
never_reached:
	nop
