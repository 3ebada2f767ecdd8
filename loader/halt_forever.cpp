// The end of every failed boot, after its last message: the main routine's
// halts and lp_Print's fatal path.  The board (and a debugger) recognise a
// branch to itself as a halt.
#include "console/console.h"

extern "C" [[noreturn]] void halt_forever() {
    // The empty asm keeps the loop from being optimised into a trap.
    for (;;)
        asm volatile("");
}
