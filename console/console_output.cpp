// The sink of every piece lp_Print cuts: a counted run, never a C string.
#include "console/console.h"

extern "C" void console_output(uint32_t /*context*/, const char* characters, int32_t count) {
    // A lone NUL is how every print ends (end_of_print_marker): it must not
    // reach the wire.  Tested before the count so a one-byte run is read once.
    if (count == 1 && characters[0] == '\0')
        return;
    // Signed: a count with its top bit set is an empty run, and the address
    // of an empty run is never read.
    if (count <= 0)
        return;
    for (const char* const end = characters + count; characters != end; ++characters) {
        const signed char character = *characters;
        uart_put_char(character);
        if (character == '\n')
            uart_put_char('\r');
    }
}
