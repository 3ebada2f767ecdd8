// The emulated MT7621 board: a MIPS32r2 little-endian CPU on Unicorn, RAM
// from physical 0, the UART's THR/LSR pair, and an ELF loader that behaves
// like the boot monitor (segments to their addresses, enter at e_entry with
// a0..a3 and a chosen Status).  It watches a boot from the outside and
// reports how it ended.
#ifndef BRIMLET_BOARD_BOARD_H
#define BRIMLET_BOARD_BOARD_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "boot/loader_state.h"
#include "console/uart.h"
#include "host/error.h"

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

// One load or store of an instruction, as the architecture defines it: the
// bytes the instruction takes or changes.  lwl/lwr and swl/swr reach only
// their part of the aligned word, which is what they record, whatever
// Unicorn reports for them (see board.cpp).
struct watched_access {
    uint64_t instructions = 0; // executed before this instruction
    uint32_t pc = 0;
    uint32_t address = 0;      // the lowest byte
    uint32_t size = 0;         // 1 to 4 bytes
    // The bytes, the lowest address in the low byte: stored, or for a load
    // what memory held.
    uint32_t value = 0;
    bool store = false;
    uint32_t end() const { return address + size; }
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

enum class outcome {
    kernel_entered, // jump to kernel_load_address after startup left it
    halted,         // a branch to itself (halt_forever) before the hand-off
    kernel_halted,  // run_kernel: the kernel reached a branch to itself
    runaway,        // instruction budget spent
    fault,          // the CPU raised an exception Unicorn could not go on from
};
const char* outcome_name(outcome o);

struct cp0_write {
    uint32_t pc;
    uint32_t reg; // CP0 register number
    uint32_t value;
    uint32_t select = 0;
};

struct cache_op {
    uint32_t pc;
    uint32_t op; // the cache instruction's 5-bit operation
    uint32_t address;
};

struct uart_access {
    bool store;     // THR store (true) or LSR load (false)
    uint32_t value; // the word stored, or the word the load returned
    uint32_t offset = UART_THR_OFFSET; // register offset from uart_base
    uint32_t size = 4;                 // bytes of the access
};

struct guard_violation {
    uint32_t pc;
    uint32_t address;
    uint32_t size;
    bool write;
};

struct milestone {
    uint32_t address = 0;
    bool reached = false;
    uint64_t instructions = 0; // executed before the first arrival
    uint64_t arrivals = 0;
    uint64_t last_instructions = 0; // executed before the latest arrival
};

struct address_count {
    uint32_t address;
    uint64_t executed; // times the instruction there ran
};

struct boot_report {
    outcome end = outcome::runaway;
    std::string wire;                 // bytes on the wire, in order
    std::vector<uint32_t> thr_words;  // every word stored into THR
    std::vector<uart_access> uart_log; // only with record_uart_accesses
    std::vector<cp0_write> cp0_writes;
    std::vector<cache_op> cache_ops;
    std::vector<guard_violation> violations; // only with guard_memory
    std::vector<watched_access> watched_accesses; // only with watches
    std::vector<milestone> milestones;       // in the order they were added
    std::vector<address_count> executed;     // only with count_executed; by address
    uint64_t records_dropped = 0;            // entries beyond record_limit
    // Register state where the boot ended (at the kernel's first
    // instruction for kernel_entered).
    uint32_t pc = 0, sp = 0, status = 0;
    uint32_t a[4] = {0, 0, 0, 0};
    uint32_t state[loader_state_words] = {}; // loader_state in RAM
    uint32_t lowest_stack_write = 0; // lowest address stored in loader_stack, 0 if none
    uint64_t instructions = 0;       // entry to end (block-counted)
    uint64_t instructions_to_kernel = 0; // entry to the hand-off, 0 if none
    double wall_seconds = 0;
    std::string fault_message;       // for outcome::fault
};

// The report as a few lines of text (outcome, registers, loader_state,
// counts), as the command-line tool prints it after the console output.
std::string summary(const boot_report& report);

// One record as one line, without the line end, for reading a boot:
//   pc 820000c4  mtc0 Status ($12.0) = 10000000
//   pc 82000144  cache 0x15 Hit_Writeback_Inv_D at 80001000
//   store THR 00000041 'A'  /  load LSR 00000060
std::string describe(const cp0_write& write);
std::string describe(const cache_op& op);
std::string describe(const uart_access& access);

class board {
public:
    explicit board(const board_config& config = {});
    ~board();
    board(const board&) = delete;
    board& operator=(const board&) = delete;

    // The boot monitor's part: load an ELF image (file or bytes) and note its
    // entry and its raw image length (p_filesz of the loadable segment).
    void load_elf_file(const std::string& path);
    void load_elf(const std::vector<uint8_t>& bytes);

    // Name of the image in error messages of load_elf.
    void load_elf(const std::vector<uint8_t>& bytes, const std::string& name);

    // Boot: enter at e_entry with a0..a3, run until the boot ends.  RAM
    // keeps what the boot left, so a later boot starts from it (as a warm
    // restart would).
    boot_report boot(const uint32_t args[4]);

    // Reports the instruction count at the first arrival at address.
    void add_milestone(uint32_t address);
    // Called with each byte as it goes on the wire (a streaming console).
    void set_wire_listener(std::function<void(uint8_t)> listener);

    // guard_memory's regions: derived from the loaded image unless set.
    guard_regions default_guard_regions() const;
    void set_guard_regions(const guard_regions& regions);

    // RAM access by KSEG0/KSEG1 virtual or physical address; throws
    // host::error for a range outside RAM.  check_ram_range only checks.
    void check_ram_range(uint32_t address, uint32_t length) const;
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    void write(uint32_t address, const std::vector<uint8_t>& bytes);
    uint32_t read_word(uint32_t address) const;
    void write_word(uint32_t address, uint32_t value);

    // Layout of the loaded image as the link derives it.
    uint32_t entry() const;
    uint32_t raw_image_size() const;
    uint32_t image_end() const;  // link_address + raw_image_size()
    uint32_t state_area() const;
    uint32_t stack_top() const;

    // The board's state; opaque, defined with the emulator code.
    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

} // namespace brimlet::board

#endif
