/*
 * A loop that calls a routine three times, the same routine once more
 * through the KSEG1 window, a call to a second routine, and a halt: the
 * fixture of the per-address counts.  Blocks: entry..the first call's delay
 * slot, the routine, the rest of the loop (after_call..its delay slot), the
 * loop's head from the second round on (again..delay slot), the KSEG1 call,
 * the routine at its KSEG1 address, the last call, the tail routine.  So
 * the two words at `again` run in two different blocks, and the routine's
 * words in RAM start blocks at two addresses.
 */
	.set	noreorder
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	li	$t0, 3
	.globl	again
again:
	jal	routine
	nop
	.globl	after_call
after_call:
	addiu	$t0, $t0, -1
	bnez	$t0, again
	nop
	.globl	uncached_call
uncached_call:
	lui	$t9, %hi(routine + 0x20000000)
	addiu	$t9, $t9, %lo(routine + 0x20000000)
	jalr	$t9
	nop
	.globl	tail_call
tail_call:
	jal	tail
	nop
	.globl	halt_here
halt_here:
	b	halt_here
	nop

	.globl	routine
routine:
	addiu	$t1, $t1, 1
	jr	$ra
	nop

	.globl	tail
tail:
	jr	$ra
	nop
