// SIGINT, SIGTERM and SIGHUP for a tool that has temporary files: the
// signal is noted instead of ending the tool at once, the tool stops at
// its next check, its destructors remove what it made, and then it ends by
// the same signal, so its parent sees it die of that signal (the shell
// shows 128 + the signal number).
#ifndef BRIMLET_HOST_INTERRUPT_H
#define BRIMLET_HOST_INTERRUPT_H

#include <sys/types.h>

namespace brimlet::host {

// What check_interrupt() throws; not a std::exception, so handlers for
// errors pass it on to guarded_main.
struct interrupted {
    int signal;
};

// Installs the handlers; without this call the signals end the tool as usual.
void catch_interrupts();

// Throws `interrupted` if one of the signals has come.
void check_interrupt();
// The same question without throwing, for code called from C.
bool interrupt_pending();

// The child the tool waits for gets the signal too (0: none), so a long
// run of another program does not hold up the stop.
void set_waited_child(pid_t child);

// Ends the process by `signal`, with its default action.
[[noreturn]] void end_by_signal(int signal);

} // namespace brimlet::host

#endif
