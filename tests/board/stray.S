/*
 * Loads and stores at the edges of what a boot may touch, one per 16-byte
 * slot at entry + 0x100 + 16 * k with the access at slot + 12, then a halt.
 * Odd slots are allowed accesses next to the forbidden ones.
 */
#include "boot/layout.h"
#include "console/uart.h"
	.set	noreorder
	.set	noat
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	b	slots
	nop

	.org	0x100
slots:
	/* 0: store just below kernel_load_address */
	li	$t0, KERNEL_LOAD_ADDRESS - 4
	.org	0x10C
	sw	$zero, 0($t0)
	/* 1: store at kernel_load_address (output window) */
	li	$t0, KERNEL_LOAD_ADDRESS
	.org	0x11C
	sw	$zero, 0($t0)
	/* 2: load of a UART register other than LSR */
	li	$t0, UART_BASE
	.org	0x12C
	lw	$t1, 0x18($t0)
	/* 3: load of LSR */
	li	$t0, UART_BASE
	.org	0x13C
	lw	$t1, UART_LSR_OFFSET($t0)
	/* 4: store to LSR */
	li	$t0, UART_BASE
	.org	0x14C
	sw	$zero, UART_LSR_OFFSET($t0)
	/* 5: load of THR */
	li	$t0, UART_BASE
	.org	0x15C
	lw	$t1, UART_THR_OFFSET($t0)
	/* 6: store just past the largest workspace */
	la	$t0, workspace_end
	.org	0x16C
	sw	$zero, 0($t0)
	/* 7: store into the workspace's last word */
	la	$t0, workspace_end
	.org	0x17C
	sw	$zero, -4($t0)
	/* 8: byte load just below kernel_load_address */
	li	$t0, KERNEL_LOAD_ADDRESS - 1
	.org	0x18C
	lb	$t1, 0($t0)
	/* 9: store into loader_state */
	la	$t0, state_area
	.org	0x19C
	sw	$zero, 0($t0)
	.org	0x1A0
halt:
	b	halt
	nop
