#include <cstdarg>
#include <cstdio>
#include <string>

#include "board/board.h"

namespace brimlet::board {

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

} // namespace

std::string summary(const boot_report& r) {
    std::string text = format("outcome: %s", outcome_name(r.end));
    if (r.end == outcome::fault)
        text += " (" + r.fault_message + ")";
    text += "\n";
    text += format("pc %08x  sp %08x  status %08x\n", r.pc, r.sp, r.status);
    text += format("a0 %08x  a1 %08x  a2 %08x  a3 %08x\n", r.a[0], r.a[1], r.a[2], r.a[3]);
    text += "loader_state:";
    for (uint32_t word : r.state)
        text += format(" %08x", word);
    text += "\n";
    text += format("instructions %llu", static_cast<unsigned long long>(r.instructions));
    if (r.instructions_to_kernel)
        text += format(" (%llu to the kernel)", static_cast<unsigned long long>(r.instructions_to_kernel));
    text += format(", wall time %.3f s\n", r.wall_seconds);
    if (r.records_dropped)
        text += format("records dropped beyond the limit: %llu\n",
                       static_cast<unsigned long long>(r.records_dropped));
    return text;
}

} // namespace brimlet::board
