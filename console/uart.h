/*
 * The UART the console writes to: the two registers it uses and the one
 * status bit it polls.  Read by the C preprocessor for assembly test
 * programs as well as by the loader, the test kernel and the emulated
 * board, so the macros come first and the C++ part builds on them.
 */
#ifndef BRIMLET_CONSOLE_UART_H
#define BRIMLET_CONSOLE_UART_H

/* First UART register, through uncached KSEG1 (physical 0x1E000C00). */
#define UART_BASE 0xBE000C00
#define UART_THR_OFFSET 0x00
#define UART_LSR_OFFSET 0x14
#define LSR_TX_EMPTY 0x40

#if !defined(__ASSEMBLER__) && !defined(LINKER_SCRIPT)

#include <stdint.h>

namespace brimlet {

constexpr uint32_t uart_base = UART_BASE;
constexpr uint32_t uart_thr = UART_BASE + UART_THR_OFFSET;
constexpr uint32_t uart_lsr = UART_BASE + UART_LSR_OFFSET;
constexpr uint32_t lsr_tx_empty = LSR_TX_EMPTY;
/* The UART's physical address, for the emulated board. */
constexpr uint32_t uart_physical_base = UART_BASE - 0xA0000000u;

} // namespace brimlet

#endif
#endif
