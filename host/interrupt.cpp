#include "host/interrupt.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace brimlet::host {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> pending_signal{0};
std::atomic<pid_t> waited_child{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

void note_signal(int signal) {
    pending_signal.store(signal);
    const pid_t child = waited_child.load();
    if (child > 0)
        ::kill(child, signal);
}

} // namespace

void catch_interrupts() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a terminal or pipe returns EINTR,
    // so the tool gets to its check.
    action.sa_flags = 0;
    for (int signal : caught_signals)
        ::sigaction(signal, &action, nullptr);
}

void check_interrupt() {
    if (const int signal = pending_signal.load())
        throw interrupted{signal};
}

bool interrupt_pending() { return pending_signal.load() != 0; }

void set_waited_child(pid_t child) { waited_child.store(child); }

void end_by_signal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    ::_exit(128 + signal);
}

} // namespace brimlet::host
