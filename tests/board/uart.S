/*
 * Sends a fixed message through a put_char that, like the loader's, waits
 * for lsr_tx_empty before and after each 32-bit store of the byte widened
 * with its sign, then halts.
 */
#include "console/uart.h"
	.set	noreorder
	.section .text.entry, "ax", @progbits
	.globl	entry
entry:
	la	$s0, message
	la	$s1, message_end
next:
	beq	$s0, $s1, done
	nop
	lb	$a0, 0($s0)
	bal	put_char
	addiu	$s0, $s0, 1
	b	next
	nop
done:
	b	done
	nop

put_char:
	li	$t0, UART_BASE
wait_before:
	lw	$t1, UART_LSR_OFFSET($t0)
	andi	$t1, $t1, LSR_TX_EMPTY
	beqz	$t1, wait_before
	nop
	sw	$a0, UART_THR_OFFSET($t0)
wait_after:
	lw	$t1, UART_LSR_OFFSET($t0)
	andi	$t1, $t1, LSR_TX_EMPTY
	beqz	$t1, wait_after
	nop
	jr	$ra
	nop

message:
	.byte	0x41, 0x0A, 0x80, 0xFF, 0x00, 0x7F
message_end:
