// What the board reports of one boot: how it ended, what went on the wire,
// the records it kept, and where the registers stood.
#ifndef BRIMLET_BOARD_REPORT_H
#define BRIMLET_BOARD_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "boot/loader_state.h"
#include "console/uart.h"

namespace brimlet::board {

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

// One load or store of an instruction, as the architecture defines it: the
// bytes the instruction takes or changes.  lwl/lwr and swl/swr reach only
// their part of the aligned word, which is what they record, whatever
// Unicorn reports for them (see access_monitor.cpp).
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

} // namespace brimlet::board

#endif
