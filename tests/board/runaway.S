/* A loop that never halts: three instructions per block. */
	.set	noreorder
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	addiu	$t0, $t0, 1
	j	entry
	nop
