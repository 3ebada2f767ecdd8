// Serial console: polled UART output, counted runs, number fields and the
// printf-style engine.  All of it runs on the loader's one stack with no
// writable static data.
#ifndef BRIMLET_CONSOLE_CONSOLE_H
#define BRIMLET_CONSOLE_CONSOLE_H

#include <stdint.h>

namespace brimlet {
// The most characters in one piece of a print (a literal run or one
// converted field), and the size of lp_Print's field_buffer.
constexpr int print_piece_limit = 256;
} // namespace brimlet

extern "C" {

// Waits for the transmitter to empty, stores the byte sign-extended into
// THR, waits again.  No time-out.
void uart_put_char(signed char character);

// Writes count bytes through uart_put_char, a CR after each LF.  A count
// of 0 or less, or a one-byte run holding NUL, writes nothing.
void console_output(uint32_t context, const char* characters, int32_t count);

// Builds one number field from buffer[0] and returns its length.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, int32_t negative,
                      int32_t width, int32_t left_justify, signed char pad_char,
                      int32_t upper_case);

// The print engine: argument_cursor points at consecutive 32-bit words.
void lp_Print(const char* format, const uint32_t* argument_cursor);

// printf front end (o32: the variable words end up consecutive in memory).
void console_printf(const char* format, ...);

// The processor branches to itself for ever.  Not the console's own: the
// program it is linked into ends there (the loader in loader/, the tests
// with their own); lp_Print's fatal path calls it.
[[noreturn]] void halt_forever();

// A read-only NUL among the texts; handed over at the end of every print.
extern const char end_of_print_marker[];
}

#endif
