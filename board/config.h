// What a boot on the board is set up with: the board's size, the UART's
// timing, and what the board watches and records.
#ifndef BRIMLET_BOARD_CONFIG_H
#define BRIMLET_BOARD_CONFIG_H

#include <cstdint>
#include <vector>

namespace brimlet::board {

// A half-open range of virtual addresses, [begin, end).
struct address_range {
    uint32_t begin = 0, end = 0;
    bool holds(uint32_t address, uint32_t size) const {
        return address >= begin && address < end && size <= end - address;
    }
};

// Where a boot may load from and store to (guard_memory).
struct guard_regions {
    std::vector<address_range> reads, writes;
};

// A range whose loads, stores or both boot_report::watched_accesses
// records (board_config::watches).
struct access_watch {
    address_range range;
    bool loads = true;
    bool stores = true;
};

struct board_config {
    // Physical RAM from address 0; the default holds the largest workspace
    // behind the largest image.
    uint32_t ram_size = 128u << 20;
    // Status as the boot monitor leaves it (kernel mode, BEV and ERL set).
    uint32_t initial_status = 0x00400004;
    // After each THR store, this many LSR reads see the transmitter busy
    // (LSR 0x20: holding register free, shifter busy); then LSR reads 0x60.
    uint32_t uart_busy_reads = 3;
    // LSR reads that see the transmitter busy before the first store
    // (output the boot monitor left in flight).
    uint32_t uart_initial_busy_reads = 0;
    // A boot that has not ended after this many instructions is a run-away.
    uint64_t instruction_budget = 4000000000ull;
    // Keep running after the jump to kernel_load_address until the kernel
    // halts (to read what a test kernel reports).
    bool run_kernel = false;
    // Report any load or store outside the regions a boot may touch.
    bool guard_memory = false;
    // Record every UART register access (for the wait-loop tests).
    bool record_uart_accesses = false;
    // Record each load and store that reaches one of these ranges, in
    // program order, with its pc (boot_report::watched_accesses).
    std::vector<access_watch> watches;
    // Record the lowest store into loader_stack (a write hook on that range).
    bool track_stack = true;
    // Record mtc0 writes and cache operations of the loaded code.
    bool record_cp0_and_cache = true;
    // Most entries kept in each record of a report (wire, thr_words,
    // uart_log, cp0_writes, cache_ops, violations, watched_accesses); any
    // beyond are counted in boot_report::records_dropped.  Bounds what a
    // run-away that prints or misbehaves in a loop can cost; a whole boot
    // of the largest kernel stays well below it.
    uint32_t record_limit = 1u << 22;
    // Count how often the instruction at each address ran
    // (boot_report::executed), block-counted like the total: from the first
    // block that starts at count_from (0: from the entry) up to, not
    // including, the first block after it that starts at count_until (0: to
    // the end).  Both are block starts, such as a routine's entry.
    bool count_executed = false;
    uint32_t count_from = 0;
    uint32_t count_until = 0;
};

} // namespace brimlet::board

#endif
