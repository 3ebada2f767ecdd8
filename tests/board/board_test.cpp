// Boots of the small test programs: the UART model, the ways a boot ends,
// faults, the coprocessor-0 and cache logs on both start-up paths, the
// stack, milestones, per-address counts, the memory guard and the RAM
// windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "boot/processor.h"
#include "host/files.h"
#include "tests/board/symbols.h"
#include "tests/support/startup_status.h"

namespace board = brimlet::board;
using board_tests::program_path;
using board_tests::read_symbols;
using namespace brimlet;

namespace {

constexpr uint32_t no_args[4] = {0, 0, 0, 0};

board::boot_report boot_program(const std::string& name, const board::board_config& config = {},
                                const uint32_t* args = no_args) {
    board::board b(config);
    b.load_elf_file(program_path(name));
    return b.boot(args);
}

std::map<std::string, uint32_t> symbols_of(const std::string& name) {
    return read_symbols(program_path(name));
}

// ------------------------------------------------------------------ UART

struct uart_case {
    uint32_t busy_reads;
    uint32_t initial_busy_reads;
};

class uart_model_test : public ::testing::TestWithParam<uart_case> {};

// The program sends 41 0A 80 FF 00 7F through a put_char that waits for
// lsr_tx_empty before and after each store.
TEST_P(uart_model_test, busy_reads_thr_words_wire_and_log_order) {
    const uart_case c = GetParam();
    board::board_config config;
    config.uart_busy_reads = c.busy_reads;
    config.uart_initial_busy_reads = c.initial_busy_reads;
    config.record_uart_accesses = true;
    board::board b(config);
    b.load_elf_file(program_path("uart"));
    std::string streamed;
    b.set_wire_listener([&streamed](uint8_t byte) { streamed.push_back(static_cast<char>(byte)); });
    const board::boot_report r = b.boot(no_args);

    ASSERT_EQ(r.end, board::outcome::halted);
    const std::string expected_wire("\x41\x0A\x80\xFF\x00\x7F", 6);
    EXPECT_EQ(r.wire, expected_wire);
    EXPECT_EQ(streamed, expected_wire);
    // Bytes from 0x80 up go into THR widened with their sign.
    EXPECT_EQ(r.thr_words, (std::vector<uint32_t>{0x41, 0x0A, 0xFFFFFF80, 0xFFFFFFFF, 0x00, 0x7F}));

    std::vector<board::uart_access> expected;
    auto lsr = [&expected](uint32_t value) { expected.push_back({false, value, UART_LSR_OFFSET, 4}); };
    for (size_t i = 0; i < r.thr_words.size(); ++i) {
        if (i == 0)
            for (uint32_t n = 0; n < c.initial_busy_reads; ++n)
                lsr(0x20);
        lsr(0x60);
        expected.push_back({true, r.thr_words[i], UART_THR_OFFSET, 4});
        for (uint32_t n = 0; n < c.busy_reads; ++n)
            lsr(0x20);
        lsr(0x60);
    }
    ASSERT_EQ(r.uart_log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("access " + std::to_string(i));
        EXPECT_EQ(r.uart_log[i].store, expected[i].store);
        EXPECT_EQ(r.uart_log[i].value, expected[i].value);
        EXPECT_EQ(r.uart_log[i].offset, expected[i].offset);
        EXPECT_EQ(r.uart_log[i].size, expected[i].size);
    }
}

INSTANTIATE_TEST_SUITE_P(busy_times, uart_model_test,
                         ::testing::Values(uart_case{0, 0}, uart_case{1, 0}, uart_case{5, 0},
                                           uart_case{3, 4}));

TEST(uart_model, access_log_is_off_by_default) {
    const board::boot_report r = boot_program("uart");
    EXPECT_EQ(r.wire.size(), 6u);
    EXPECT_TRUE(r.uart_log.empty());
}

// ------------------------------------------------------------ boot ends

TEST(boot_end, branch_to_itself_is_a_halt_with_exact_count) {
    const auto sym = symbols_of("halt");
    const board::boot_report r = boot_program("halt");
    EXPECT_EQ(r.end, board::outcome::halted);
    EXPECT_EQ(r.pc, sym.at("halt_here"));
    EXPECT_EQ(r.instructions, 16u);
    EXPECT_EQ(r.instructions_to_kernel, 0u);
}

TEST(boot_end, milestones_count_to_the_first_arrival) {
    const auto sym = symbols_of("halt");
    board::board b;
    b.load_elf_file(program_path("halt"));
    for (const char* name : {"entry", "mid_block", "loop_branch", "halt_here", "never_reached"})
        b.add_milestone(sym.at(name));
    const board::boot_report r = b.boot(no_args);
    ASSERT_EQ(r.milestones.size(), 5u);
    const uint64_t expected[] = {0, 4, 8, 16};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("milestone " + std::to_string(i));
        EXPECT_TRUE(r.milestones[i].reached);
        EXPECT_EQ(r.milestones[i].instructions, expected[i]);
    }
    EXPECT_FALSE(r.milestones[4].reached);
    // The loop passes loop_branch three times, three instructions apart.
    EXPECT_EQ(r.milestones[2].arrivals, 3u);
    EXPECT_EQ(r.milestones[2].last_instructions, 14u);
    EXPECT_EQ(r.milestones[0].arrivals, 1u);
    EXPECT_EQ(r.milestones[3].arrivals, 1u);
}

// ------------------------------------------------------ executed counts

// What calls.S adds to a KSEG0 address to reach the same word uncached.
constexpr uint32_t kseg1_offset = 0xA0000000u - 0x80000000u;

// `words` instructions from `label` (in the KSEG1 window if `uncached`),
// each run `times`.
struct executed_run {
    const char* label;
    uint32_t words;
    uint64_t times;
    bool uncached = false;
};

struct window_case {
    const char* name;
    const char* from; // nullptr: 0, from the entry
    const char* until; // nullptr: 0, to the end
    std::vector<executed_run> expected;
    // The first arrival at `from` starts a block, so the window holds
    // exactly the instructions between the two milestones.
    bool from_starts_a_block = true;
};

void PrintTo(const window_case& c, std::ostream* out) { *out << c.name; }

class executed_counts_test : public ::testing::TestWithParam<window_case> {};

TEST_P(executed_counts_test, counts_each_address_inside_the_window) {
    const window_case& c = GetParam();
    const auto sym = symbols_of("calls");
    board::board_config config;
    config.count_executed = true;
    config.count_from = c.from ? sym.at(c.from) : 0;
    config.count_until = c.until ? sym.at(c.until) : 0;
    board::board b(config);
    b.load_elf_file(program_path("calls"));
    b.add_milestone(config.count_from ? config.count_from : b.entry());
    if (config.count_until)
        b.add_milestone(config.count_until);
    const board::boot_report r = b.boot(no_args);
    ASSERT_EQ(r.end, board::outcome::halted);

    std::map<uint32_t, uint64_t> expected;
    for (const executed_run& run : c.expected)
        for (uint32_t i = 0; i < run.words; ++i)
            expected[sym.at(run.label) + 4 * i + (run.uncached ? kseg1_offset : 0)] = run.times;
    std::map<uint32_t, uint64_t> seen;
    uint64_t total = 0;
    for (const board::address_count& a : r.executed) {
        EXPECT_TRUE(seen.emplace(a.address, a.executed).second) << "address listed twice";
        total += a.executed;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(std::is_sorted(r.executed.begin(), r.executed.end(),
                               [](const board::address_count& x, const board::address_count& y) {
                                   return x.address < y.address;
                               }));
    if (!c.from_starts_a_block)
        return;
    const uint64_t opened = r.milestones[0].instructions;
    const uint64_t closed = config.count_until ? r.milestones[1].instructions : r.instructions;
    EXPECT_EQ(total, closed - opened);
}

INSTANTIATE_TEST_SUITE_P(
    windows, executed_counts_test,
    ::testing::Values(
        window_case{"whole_boot", nullptr, nullptr,
                    {{"entry", 1, 1}, {"again", 2, 3}, {"after_call", 3, 3}, {"uncached_call", 4, 1},
                     {"routine", 3, 3}, {"routine", 3, 1, true}, {"tail_call", 2, 1}, {"tail", 2, 1}}},
        window_case{"routine_to_tail", "routine", "tail",
                    {{"again", 2, 2}, {"after_call", 3, 3}, {"uncached_call", 4, 1}, {"routine", 3, 3},
                     {"routine", 3, 1, true}, {"tail_call", 2, 1}}},
        // `again` starts a block only from the loop's second round on.
        window_case{"block_starts_only", "again", "uncached_call",
                    {{"again", 2, 2}, {"after_call", 3, 2}, {"routine", 3, 2}}, false},
        window_case{"open_to_the_end", "after_call", nullptr,
                    {{"again", 2, 2}, {"after_call", 3, 3}, {"uncached_call", 4, 1}, {"routine", 3, 2},
                     {"routine", 3, 1, true}, {"tail_call", 2, 1}, {"tail", 2, 1}}}),
    [](const ::testing::TestParamInfo<window_case>& info) { return std::string(info.param.name); });

TEST(executed_counts, off_by_default_and_never_opened) {
    EXPECT_TRUE(boot_program("calls").executed.empty());
    board::board_config config;
    config.count_executed = true;
    // The boot ends at the halt before that block runs.
    config.count_from = symbols_of("calls").at("halt_here");
    EXPECT_TRUE(boot_program("calls", config).executed.empty());
}

TEST(boot_end, instruction_budget_ends_a_runaway) {
    board::board_config config;
    config.instruction_budget = 1000;
    const board::boot_report r = boot_program("runaway", config);
    EXPECT_EQ(r.end, board::outcome::runaway);
    // Counted by blocks of three: stopped before the block that would pass.
    EXPECT_LE(r.instructions, 1000u);
    EXPECT_GT(r.instructions, 997u);
    const uint32_t entry = symbols_of("runaway").at("entry");
    EXPECT_EQ(r.pc, entry);
}

// ---------------------------------------------------------------- faults

struct fault_case {
    const char* name;
    uint32_t selector;       // a0: which slot of fault.S
    uint32_t initial_status;
    int pc_offset;           // from the slot's faulting instruction; -1: see expected_pc
    uint32_t expected_pc;    // when pc_offset is -1
    const char* message;     // part of fault_message
};

class fault_test : public ::testing::TestWithParam<fault_case> {};

TEST_P(fault_test, reports_the_faulting_instruction) {
    const fault_case c = GetParam();
    board::board_config config;
    config.initial_status = c.initial_status;
    const uint32_t args[4] = {c.selector, 0, 0, 0};
    const board::boot_report r = boot_program("fault", config, args);
    EXPECT_EQ(r.end, board::outcome::fault);
    const uint32_t slot = symbols_of("fault").at("slots") + 32 * c.selector;
    EXPECT_EQ(r.pc, c.pc_offset < 0 ? c.expected_pc : slot + 16 + c.pc_offset) << r.fault_message;
    EXPECT_NE(r.fault_message.find(c.message), std::string::npos) << r.fault_message;
    EXPECT_EQ(r.a[0], c.selector);
}

constexpr uint32_t boot_status = 0x00400004;
INSTANTIATE_TEST_SUITE_P(
    kinds, fault_test,
    ::testing::Values(
        fault_case{"unaligned_load", 0, boot_status, 0, 0, "address error on load"},
        fault_case{"reserved_instruction", 1, boot_status, 0, 0, "reserved instruction"},
        fault_case{"load_beyond_ram", 2, boot_status, 0, 0, "load from unmapped address 0x88000000"},
        fault_case{"jump_beyond_ram", 3, boot_status, -1, 0x88000000,
                   "instruction fetch from unmapped address 0x88000000"},
        fault_case{"breakpoint", 4, boot_status, 0, 0, "breakpoint"},
        fault_case{"syscall", 5, boot_status, 0, 0, "syscall"},
        fault_case{"tlb_miss_without_erl", 6, 0x00400000, 0, 0, "TLB miss on load"},
        fault_case{"unaligned_store", 7, boot_status, 0, 0, "address error on store"}),
    [](const auto& info) { return std::string(info.param.name); });

struct entry_case {
    const char* name;
    uint32_t entry;
    const char* message;
};

class bad_entry_test : public ::testing::TestWithParam<entry_case> {};

// The boot monitor jumps wherever e_entry says; the first fetch fails.
TEST_P(bad_entry_test, faults_at_the_entry) {
    std::vector<uint8_t> file = brimlet::host::read_whole_file(program_path("halt"), "test file");
    const uint32_t entry = GetParam().entry;
    std::memcpy(file.data() + 24, &entry, 4); // e_entry
    board::board b;
    b.load_elf(file, "halt.elf");
    const board::boot_report r = b.boot(no_args);
    EXPECT_EQ(r.end, board::outcome::fault);
    EXPECT_EQ(r.pc, entry);
    EXPECT_EQ(r.instructions, 0u);
    EXPECT_NE(r.fault_message.find(GetParam().message), std::string::npos) << r.fault_message;
}

INSTANTIATE_TEST_SUITE_P(
    entries, bad_entry_test,
    ::testing::Values(entry_case{"beyond_ram", 0x88000000, "instruction fetch from unmapped address"},
                      entry_case{"kseg2", 0xC0000000, "TLB miss on load or fetch"},
                      entry_case{"unaligned", 0x80001002, "address error on load or fetch"}),
    [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------- the mini loader

struct start_path {
    const char* name;
    const char* program;
    bool relocates;
};

class mini_loader_test : public ::testing::TestWithParam<start_path> {
protected:
    // Link addresses (the direct ELF) and, for the relocating one, the
    // load addresses of the same labels.
    std::map<std::string, uint32_t> link_ = symbols_of("mini_loader_direct");
    std::map<std::string, uint32_t> loaded_ = symbols_of(GetParam().program);
};

TEST_P(mini_loader_test, hands_off_with_arguments_stack_and_logs) {
    const start_path p = GetParam();
    board::board b;
    b.load_elf_file(program_path(p.program));
    const uint32_t state_area = b.state_area();
    const uint32_t stack_top = b.stack_top();
    EXPECT_EQ(state_area, link_.at("state_area"));
    EXPECT_EQ(stack_top, link_.at("stack_top"));
    // Words planted in loader_state come back in the report; the program
    // clears only the last one.
    for (uint32_t i = 0; i < 8; ++i)
        b.write_word(state_area + 4 * i, 0x51000000 + i);
    const uint32_t args[4] = {0xA0A0A0A0, 0x11111111, 0xFFFFFFFF, 0};
    const board::boot_report r = b.boot(args);

    ASSERT_EQ(r.end, board::outcome::kernel_entered) << r.fault_message;
    EXPECT_EQ(r.pc, kernel_load_address);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.a[i], args[i]) << "a" << i;
    EXPECT_EQ(r.sp, stack_top - ARGUMENT_SAVE_AREA_SIZE);
    EXPECT_EQ(r.status, 0x10400000u);
    EXPECT_EQ(r.instructions_to_kernel, r.instructions);
    EXPECT_GT(r.instructions, 0u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(r.state[i], 0x51000000 + i);
    EXPECT_EQ(r.state[7], 0u);
    EXPECT_EQ(r.lowest_stack_write, stack_top - ARGUMENT_SAVE_AREA_SIZE - 200);

    // Start-up's writes, at the address the code ran at.
    const uint32_t entry = loaded_.at("entry");
    const uint32_t status_write = loaded_.at("status_write");
    const std::vector<board::cp0_write> expected_cp0 = {
        {entry, 18, 0}, {entry + 4, 19, 0}, {entry + 8, 13, 0},
        {status_write, 12, 0x10400000}, {status_write + 8, 9, 0}, {status_write + 12, 11, 0}};
    ASSERT_EQ(r.cp0_writes.size(), expected_cp0.size());
    for (size_t i = 0; i < expected_cp0.size(); ++i) {
        SCOPED_TRACE("cp0 write " + std::to_string(i));
        EXPECT_EQ(r.cp0_writes[i].pc, expected_cp0[i].pc);
        EXPECT_EQ(r.cp0_writes[i].reg, expected_cp0[i].reg);
        EXPECT_EQ(r.cp0_writes[i].value, expected_cp0[i].value);
        EXPECT_EQ(r.cp0_writes[i].select, 0u);
    }

    // The copy's lines (relocating path only), then the kernel's one line,
    // whose cache instructions run at their link addresses on both paths.
    const uint32_t copy_lines = p.relocates ? (state_area - link_address) / cache_line_size : 0;
    ASSERT_EQ(r.cache_ops.size(), 2 * copy_lines + 2);
    if (p.relocates) {
        const uint32_t at = loaded_.at("startup_cache_loop") + 8;
        EXPECT_EQ(r.cache_ops[0].pc, at);
        EXPECT_EQ(r.cache_ops[0].op, cache_hit_writeback_inv_d);
        EXPECT_EQ(r.cache_ops[0].address, link_address);
        EXPECT_EQ(r.cache_ops[1].pc, at + 4);
        EXPECT_EQ(r.cache_ops[1].op, cache_hit_invalidate_i);
        EXPECT_EQ(r.cache_ops[2 * copy_lines - 1].address, state_area - cache_line_size);
    }
    const board::cache_op& flush = r.cache_ops[2 * copy_lines];
    const board::cache_op& invalidate = r.cache_ops[2 * copy_lines + 1];
    EXPECT_EQ(flush.pc, link_.at("kernel_cache_loop"));
    EXPECT_EQ(flush.op, cache_hit_writeback_inv_d);
    EXPECT_EQ(flush.address, kernel_load_address);
    EXPECT_EQ(invalidate.pc, link_.at("kernel_cache_loop") + 4);
    EXPECT_EQ(invalidate.op, cache_hit_invalidate_i);
    EXPECT_EQ(invalidate.address, kernel_load_address);
}

// The kernel's nops stand where start-up's mtc0 words were loaded: hooked
// addresses that now hold something else log nothing.
TEST_P(mini_loader_test, run_kernel_goes_on_to_the_kernels_halt) {
    board::board_config config;
    config.run_kernel = true;
    board::board b(config);
    b.load_elf_file(program_path(GetParam().program));
    b.add_milestone(kernel_load_address);
    const uint32_t args[4] = {1, 2, 3, 4};
    const board::boot_report r = b.boot(args);
    ASSERT_EQ(r.end, board::outcome::kernel_halted) << r.fault_message;
    EXPECT_EQ(r.pc, kernel_load_address + 12);
    EXPECT_EQ(r.instructions, r.instructions_to_kernel + 5);
    EXPECT_EQ(r.cp0_writes.size(), 6u);
    // First arrival: at once on the relocating path, whose start-up is
    // entered there; at the hand-off on the direct path.
    ASSERT_EQ(r.milestones.size(), 1u);
    EXPECT_TRUE(r.milestones[0].reached);
    EXPECT_EQ(r.milestones[0].instructions, GetParam().relocates ? 0 : r.instructions_to_kernel);
}

TEST_P(mini_loader_test, default_guard_regions_allow_the_whole_boot) {
    board::board_config config;
    config.guard_memory = true;
    const board::boot_report r = boot_program(GetParam().program, config, no_args);
    EXPECT_EQ(r.end, board::outcome::kernel_entered);
    EXPECT_TRUE(r.violations.empty()) << r.violations.size() << " violations, first at pc 0x"
                                      << std::hex << r.violations.front().pc << " address 0x"
                                      << r.violations.front().address;
}

TEST_P(mini_loader_test, narrowed_guard_regions_catch_the_kernel_stores) {
    board::board_config config;
    config.guard_memory = true;
    board::board b(config);
    b.load_elf_file(program_path(GetParam().program));
    board::guard_regions regions = b.default_guard_regions();
    // No output window for stores.
    regions.writes.erase(std::remove_if(regions.writes.begin(), regions.writes.end(),
                                        [](const board::address_range& range) {
                                            return range.begin == kernel_load_address;
                                        }),
                         regions.writes.end());
    b.set_guard_regions(regions);
    const board::boot_report r = b.boot(no_args);
    ASSERT_EQ(r.violations.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("violation " + std::to_string(i));
        EXPECT_TRUE(r.violations[i].write);
        EXPECT_EQ(r.violations[i].address, kernel_load_address + 4 * i);
        EXPECT_EQ(r.violations[i].size, 4u);
        EXPECT_GT(r.violations[i].pc, link_.at("plant_kernel"));
        EXPECT_LT(r.violations[i].pc, link_.at("kernel_cache_loop"));
    }
}

INSTANTIATE_TEST_SUITE_P(paths, mini_loader_test,
                         ::testing::Values(start_path{"relocating", "mini_loader", true},
                                           start_path{"direct", "mini_loader_direct", false}),
                         [](const auto& info) { return std::string(info.param.name); });

using test_support::status_case;

class status_test : public ::testing::TestWithParam<status_case> {};

// Start-up's read-modify-write of Status reads back as written: the board
// forces no bit.
TEST_P(status_test, startup_status_write_reads_back) {
    board::board_config config;
    config.initial_status = GetParam().at_entry;
    const board::boot_report r = boot_program("mini_loader", config);
    ASSERT_EQ(r.end, board::outcome::kernel_entered) << r.fault_message;
    ASSERT_EQ(r.cp0_writes.size(), 6u);
    EXPECT_EQ(r.cp0_writes[3].value, GetParam().after_startup);
    EXPECT_EQ(r.status, GetParam().after_startup);
}

INSTANTIATE_TEST_SUITE_P(entry_values, status_test, ::testing::ValuesIn(test_support::startup_status_cases));

// ------------------------------------------------------------ the guard

TEST(guard, default_regions_catch_accesses_just_outside) {
    const auto sym = symbols_of("stray");
    board::board_config config;
    config.guard_memory = true;
    const board::boot_report r = boot_program("stray", config);
    ASSERT_EQ(r.end, board::outcome::halted);
    const uint32_t slots = sym.at("slots");
    auto at_slot = [slots](uint32_t k) { return slots + 16 * k + 12; };
    const std::vector<board::guard_violation> expected = {
        {at_slot(0), kernel_load_address - 4, 4, true},
        {at_slot(2), uart_base + 0x18, 4, false},
        {at_slot(4), uart_lsr, 4, true},
        {at_slot(5), uart_thr, 4, false},
        {at_slot(6), sym.at("workspace_end"), 4, true},
        {at_slot(8), kernel_load_address - 1, 1, false},
    };
    ASSERT_EQ(r.violations.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("violation " + std::to_string(i));
        EXPECT_EQ(r.violations[i].pc, expected[i].pc);
        EXPECT_EQ(r.violations[i].address, expected[i].address);
        EXPECT_EQ(r.violations[i].size, expected[i].size);
        EXPECT_EQ(r.violations[i].write, expected[i].write);
    }
}

TEST(guard, off_by_default) {
    const board::boot_report r = boot_program("stray");
    EXPECT_EQ(r.end, board::outcome::halted);
    EXPECT_TRUE(r.violations.empty());
}

// ------------------------------------------------------------ the watch

TEST(watch, records_the_bytes_each_instruction_takes_or_changes) {
    const auto sym = symbols_of("watch");
    const uint32_t data = 0x80100000;
    board::board_config config;
    config.watches = {{{data, data + 0x40}, true, true}, {{data + 0x48, data + 0x4A}, true, false}};
    const board::boot_report r = boot_program("watch", config);
    ASSERT_EQ(r.end, board::outcome::halted);
    struct expected_access {
        const char* label;
        uint32_t offset, size, value;
        bool store;
    };
    const expected_access expected[] = {
        {"w_sw0", 0, 4, 0x03020100, true},
        {"w_sw4", 4, 4, 0x07060504, true},
        {"w_lb5", 5, 1, 0x05, false},
        {"w_lwl6", 4, 3, 0x060504, false},
        {"w_lwr1", 1, 3, 0x030201, false},
        {"w_swl10", 8, 3, 0xAABBCC, true},
        {"w_swr13", 13, 3, 0xBBCCDD, true},
        {"w_sb16", 16, 1, 0xDD, true},
        {"w_swl20", 20, 1, 0xAA, true},
        {"w_sb21", 21, 1, 0xDD, true},
        {"w_lw3c", 0x3C, 4, 0, false},
        {"w_lh3e", 0x3E, 2, 0, false},
        {"w_lwr3d", 0x3D, 3, 0, false},
        {"w_lwl49", 0x48, 2, 0x0100, false},
    };
    ASSERT_EQ(r.watched_accesses.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const expected_access& e = expected[i];
        const board::watched_access& a = r.watched_accesses[i];
        SCOPED_TRACE(e.label);
        EXPECT_EQ(a.pc, sym.at(e.label));
        EXPECT_EQ(a.instructions, (sym.at(e.label) - sym.at("entry")) / 4) << "straight-line code";
        EXPECT_EQ(a.address, data + e.offset);
        EXPECT_EQ(a.size, e.size);
        EXPECT_EQ(a.value, e.value);
        EXPECT_EQ(a.store, e.store);
    }
}

TEST(watch, off_by_default) {
    EXPECT_TRUE(boot_program("watch").watched_accesses.empty());
}

// ----------------------------------------------------------------- RAM

TEST(ram, kseg0_and_kseg1_are_one_ram_for_the_cpu) {
    board::board b;
    b.load_elf_file(program_path("alias"));
    ASSERT_EQ(b.boot(no_args).end, board::outcome::halted);
    EXPECT_EQ(b.read_word(0x00003008), 0x11111111u);
    EXPECT_EQ(b.read_word(0x0000300C), 0x22222222u);
}

TEST(ram, helpers_reach_one_ram_through_every_window) {
    board::board b;
    b.write_word(0xA0004000, 0x12345678);
    EXPECT_EQ(b.read_word(0x80004000), 0x12345678u);
    EXPECT_EQ(b.read_word(0x00004000), 0x12345678u);
    b.write(0x80004004, {1, 2, 3});
    EXPECT_EQ(b.read(0xA0004004, 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ram, helpers_refuse_ranges_outside_ram) {
    board::board_config config;
    config.ram_size = 1u << 20;
    board::board b(config);
    EXPECT_NO_THROW(b.read(0x800FFFFC, 4));
    EXPECT_THROW(b.read(0x800FFFFD, 4), host::error);
    EXPECT_THROW(b.write_word(0x80100000, 0), host::error);
    EXPECT_THROW(b.read(0xC0000000, 4), host::error); // KSEG2: no fixed mapping
}

TEST(ram, unusable_sizes_are_refused) {
    for (uint32_t size : {0u, 4095u, 0x1E001000u}) {
        board::board_config config;
        config.ram_size = size;
        EXPECT_THROW(board::board b(config), host::error) << size;
    }
}

} // namespace
