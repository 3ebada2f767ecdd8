/*
 * Turns a boot_report and its single records into text for a reader. Each describe overload
 * formats one record as a line without its end, using the lookup helpers to name CP0 registers,
 * cache operations and UART registers. summary builds the closing lines instead and adds the
 * optional parts only when they apply. Numbers without a known name still give printable text, so
 * an odd record does not stop the output.
 */
#include <string>

#include "board/report.h"
#include "host/format.h"

namespace brimlet::board {

namespace {

using host::format;

// MIPS32 CP0 registers by number, select 0.
const char* const cp0_names[32] = {
    "Index",    "Random",  "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",  "HWREna",
    "BadVAddr", "Count",   "EntryHi",  "Compare",  "Status",  "Cause",    "EPC",    "PRId",
    "Config",   "LLAddr",  "WatchLo",  "WatchHi",  "$20",     "$21",      "$22",    "Debug",
    "DEPC",     "PerfCnt", "ErrCtl",   "CacheErr", "TagLo",   "TagHi",    "ErrorEPC", "DESAVE",
};

// The registers at other selects that a loader may write.
const char* cp0_name(uint32_t reg, uint32_t select) {
    // Only select 0 uses the table, and the range check keeps a number of 32 or more from reading
    // past its end.
    if (select == 0)
        return reg < 32 ? cp0_names[reg] : "?";
    if (reg == 12 && select == 1)
        return "IntCtl";
    if (reg == 15 && select == 1)
        return "EBase";
    // Select 0 has already returned above; its entry stays in the array so that select can be the
    // index directly.
    if (reg == 16 && select <= 3) {
        static const char* const config[] = {"Config", "Config1", "Config2", "Config3"};
        return config[select];
    }
    return "?";
}

// The cache instruction's operation: bits 4..2 the action, 1..0 the cache.
std::string cache_op_name(uint32_t op) {
    // The masks keep both indexes inside their tables whatever op holds. For 0x15, binary 10101,
    // action is 5 and cache is 1, which gives Hit_Writeback_Inv_D.
    const uint32_t action = op >> 2 & 7, cache = op & 3;
    const bool instruction_cache = cache == 0;
    static const char* const actions[] = {"Index_Writeback_Inv", "Index_Load_Tag", "Index_Store_Tag",
                                          "Op3",                "Hit_Invalidate", "Hit_Writeback_Inv",
                                          "Hit_Writeback",       "Fetch_Lock"};
    std::string name = actions[action];
    // Two actions mean something else on the instruction cache: 0x00 becomes Index_Invalidate_I
    // and 0x14 becomes Fill_I.
    if (instruction_cache && action == 0)
        name = "Index_Invalidate";
    if (instruction_cache && action == 5)
        name = "Fill";
    return name + "_" + "IDTS"[cache];
}

std::string uart_register_name(uint32_t offset) {
    if (offset == UART_THR_OFFSET)
        return "THR";
    if (offset == UART_LSR_OFFSET)
        return "LSR";
    return format("+0x%02x", offset);
}

} // namespace

const char* outcome_name(outcome o) {
    switch (o) {
    case outcome::kernel_entered: return "kernel_entered";
    case outcome::halted: return "halted";
    case outcome::kernel_halted: return "kernel_halted";
    case outcome::runaway: return "runaway";
    case outcome::fault: return "fault";
    }
    // Reached only by a value that is none of the enumerators, since each of them returns above.
    return "unknown";
}

std::string describe(const cp0_write& w) {
    return format("pc %08x  mtc0 %s ($%u.%u) = %08x", w.pc, cp0_name(w.reg, w.select), w.reg, w.select,
                  w.value);
}

std::string describe(const cache_op& c) {
    return format("pc %08x  cache 0x%02x %s at %08x", c.pc, c.op, cache_op_name(c.op).c_str(), c.address);
}

std::string describe(const uart_access& a) {
    std::string text = format("%s %s %08x", a.store ? "store" : "load", uart_register_name(a.offset).c_str(),
                              a.value);
    // Word accesses are the normal case, so the size is shown only when it differs from 4.
    if (a.size != 4)
        text += format(" (%u bytes)", a.size);
    const uint32_t byte = a.value & 0xFF;
    // Only printable ASCII is quoted: 0x41 adds 'A', while a line feed, 0x0A, adds nothing and so
    // cannot break the record's single line.
    if (a.store && a.offset == UART_THR_OFFSET && byte >= 0x20 && byte < 0x7F)
        text += format(" '%c'", static_cast<int>(byte));
    return text;
}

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
    // The cast makes the argument match %llu on platforms where uint64_t is a different type, such
    // as unsigned long.
    text += format("instructions %llu", static_cast<unsigned long long>(r.instructions));
    // Zero means that the boot never reached the hand-off, so the part in brackets is left out.
    if (r.instructions_to_kernel)
        text += format(" (%llu to the kernel)", static_cast<unsigned long long>(r.instructions_to_kernel));
    text += format(", wall time %.3f s\n", r.wall_seconds);
    if (r.records_dropped)
        text += format("records dropped beyond the limit: %llu\n",
                       static_cast<unsigned long long>(r.records_dropped));
    return text;
}

} // namespace brimlet::board
