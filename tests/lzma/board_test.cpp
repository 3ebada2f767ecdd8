// The binding as the loader runs it: cross-compiled, linked by the loader's
// link script with a stand-in main routine and one stream, and booted on
// the emulated board from kernel_load_address.  The stand-in halts with the
// outcome in a0.
//
// Besides the outcome and the bytes, the guarded runs watch the decoding
// call's memory from its first instruction on: each input byte read at
// most once, in ascending order, none at or past the window's limit; each
// output byte written once, in ascending order from kernel_load_address,
// and read only once written; loader_state's five words read once and
// probabilities written once; and, for the crafted windows, every cell set
// to 0x400, in ascending order, before the first input byte is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "boot/loader_state.h"
#include "host/elf.h"
#include "host/files.h"
#include "host/little_endian.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"
#include "tests/lzma/crafted_streams.h"
#include "tests/support/build_paths.h"

namespace board = brimlet::board;
using namespace brimlet;

namespace {

using bytes = std::vector<uint8_t>;

std::string built(const std::string& relative) { return test_support::built("tests/lzma/" + relative); }

// What RAM holds in the workspace before the call, so a cell left unset
// shows.
constexpr uint32_t stale_cell = 0xDEADBEEF;

// The windows of one image, from its link and its stream's header.
struct decode_windows {
    board::address_range input, output, workspace, state;
    uint32_t cells = 0;
};

struct run_options {
    // Every load and store in its region, the windows' accesses watched.
    bool guard = false;
    // Also every store into the workspace (each cell is stored at each
    // update, so only for short windows).
    bool watch_workspace = false;
};

struct image_run {
    std::map<std::string, uint32_t> symbols;
    decode_windows windows;
    board::boot_report report;
    bytes output_before, output_after; // the output window
    uint64_t decode_start = 0;         // instructions before decode_kernel_stream
    uint64_t decode_instructions = 0;
};

image_run boot_image(const std::string& name, const run_options& options) {
    image_run r;
    r.symbols = host::elf_file::read(built("board/" + name + "_keep/loader.elf"), "linked program").symbol_values();
    const bytes stream = host::read_whole_file(built("board/streams/" + name + ".lzma"), "test file");
    const uint32_t properties = stream.at(header_properties_offset);
    const uint32_t declared_size = host::le32_at(stream, header_size_offset);
    const uint32_t image_end = r.symbols.at("image_end");
    const uint32_t state = state_area_for(image_end), stack = r.symbols.at("stack_top");
    decode_windows& w = r.windows;
    w.cells = probability_cells(properties % 9, properties / 9 % 5);
    w.input = {r.symbols.at("stream_start") + stream_header_size, image_end};
    w.output = {kernel_load_address, kernel_load_address + declared_size};
    w.workspace = {stack, stack + 4 * w.cells};
    w.state = {state, state + state_area_size};

    board::board_config config;
    config.guard_memory = options.guard;
    if (options.guard) {
        config.watches = {{w.input}, {w.output}, {w.state}};
        if (options.watch_workspace)
            config.watches.push_back({w.workspace, false, true});
    }
    board::board b(config);
    b.load_elf_file(built("board/" + name + "_image.elf"));
    EXPECT_EQ(b.image_end(), image_end);
    EXPECT_EQ(b.state_area(), state);
    EXPECT_EQ(b.stack_top(), stack);
    for (uint32_t cell = w.workspace.begin; cell < w.workspace.end; cell += 4)
        b.write_word(cell, stale_cell);
    if (options.guard) {
        const board::address_range loaded_image{kernel_load_address, kernel_load_address + (state - link_address)};
        const board::address_range moved_image{link_address, image_end};
        const board::address_range copy{link_address, state};
        const board::address_range state_and_stack{state, stack};
        board::guard_regions regions;
        regions.reads = {loaded_image, moved_image, state_and_stack, w.workspace, w.output};
        regions.writes = {copy, state_and_stack, w.workspace, w.output};
        b.set_guard_regions(regions);
    }
    b.add_milestone(r.symbols.at("decode_kernel_stream"));
    r.output_before = b.read(kernel_load_address, declared_size);
    const uint32_t args[4] = {0, 0, 0, 0};
    r.report = b.boot(args);
    r.output_after = b.read(kernel_load_address, declared_size);
    if (!r.report.milestones.empty() && r.report.milestones[0].reached) {
        r.decode_start = r.report.milestones[0].instructions;
        r.decode_instructions = r.report.instructions - r.decode_start;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Checks of one run.

// The outcome, the output window (what the call wrote, then what it held
// before), and loader_state after the call.
void expect_decoded(const image_run& r, decode_result expected, const bytes& written) {
    ASSERT_EQ(r.report.end, board::outcome::halted)
        << board::outcome_name(r.report.end) << " " << r.report.fault_message;
    EXPECT_EQ(r.report.a[0], uint32_t(expected));
    ASSERT_LE(written.size(), r.output_after.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), r.output_after.begin()))
        << "the output window does not begin with the bytes the call writes";
    EXPECT_TRUE(std::equal(r.output_after.begin() + written.size(), r.output_after.end(),
                           r.output_before.begin() + written.size()))
        << "a byte behind the last one written changed";
    // The decoder took its window once and wrote back nothing.
    const uint32_t stream_start = r.symbols.at("stream_start");
    EXPECT_EQ(r.report.state[word_input_cursor], stream_start + stream_header_size);
    EXPECT_EQ(r.report.state[word_input_remaining], r.windows.input.end - r.windows.input.begin);
    EXPECT_EQ(r.report.state[word_probabilities], r.symbols.at("stack_top"));
    EXPECT_EQ(r.report.state[word_unpacked_size], r.windows.output.end - r.windows.output.begin);
    EXPECT_EQ(r.report.state[word_kernel_address], kernel_load_address);
}

std::string hex(uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

std::string describe(const board::watched_access& a) {
    return std::string(a.store ? "store of " : "load of ") + std::to_string(a.size) + " at " + hex(a.address) +
           " by pc " + hex(a.pc);
}

bool reaches(const board::watched_access& a, const board::address_range& range) {
    return a.address < range.end && range.begin < a.end();
}

// Counts the accesses a rule refuses and keeps the first, so that a broken
// rule fails once, with a pc to look at, not once per byte.
struct rule_breaks {
    uint64_t count = 0;
    std::string first;
    void add(const std::string& what) {
        if (count++ == 0)
            first = what;
    }
};
#define EXPECT_NO_BREAKS(breaks, rule) \
    EXPECT_EQ((breaks).count, 0u) << (rule) << "; first: " << (breaks).first

// The call's accesses to the watched windows, from its first instruction.
std::vector<board::watched_access> decode_accesses(const image_run& r) {
    EXPECT_TRUE(r.report.milestones.at(0).reached) << "decode_kernel_stream not reached";
    EXPECT_EQ(r.report.records_dropped, 0u);
    std::vector<board::watched_access> accesses;
    for (const board::watched_access& a : r.report.watched_accesses)
        if (a.instructions >= r.decode_start)
            accesses.push_back(a);
    return accesses;
}

// readable: the bytes from the window's start that the call may read.
void expect_input_read_in_one_pass(const std::vector<board::watched_access>& accesses,
                                   const board::address_range& input, uint32_t readable) {
    rule_breaks stores, again, past_limit;
    uint32_t unread = input.begin; // the lowest byte not read yet
    for (const board::watched_access& a : accesses) {
        if (!reaches(a, input))
            continue;
        if (a.store) {
            stores.add(describe(a));
            continue;
        }
        if (a.end() > input.begin + readable)
            past_limit.add(describe(a));
        if (a.address < unread)
            again.add(describe(a) + ", below " + hex(unread));
        unread = std::max(unread, a.end());
    }
    EXPECT_NO_BREAKS(stores, "a store into the input window");
    EXPECT_NO_BREAKS(again, "an input byte read twice or out of order");
    EXPECT_NO_BREAKS(past_limit, "a read past the first " + std::to_string(readable) + " bytes of the window");
}

// Each byte written once, ascending, with no gap, up to written_count;
// loads only of bytes written before.  Taken instruction by instruction:
// a swl/swr pair that stores one unaligned word is two stores, each of the
// bytes it changes (board.h), so a pair that writes a byte twice or its
// upper part first breaks the rule.
void expect_output_written_in_one_pass(const std::vector<board::watched_access>& accesses,
                                       const board::address_range& output, uint32_t written_count) {
    rule_breaks out_of_order, past_size, unwritten_reads;
    uint32_t next = output.begin; // the next byte to be written
    for (const board::watched_access& a : accesses) {
        if (!reaches(a, output))
            continue;
        if (!a.store) {
            if (a.end() > next)
                unwritten_reads.add(describe(a) + ", written up to " + hex(next));
            continue;
        }
        if (a.end() > output.end)
            past_size.add(describe(a));
        if (a.address != next)
            out_of_order.add(describe(a) + ", next byte due " + hex(next));
        next = std::max(next, a.end());
    }
    EXPECT_NO_BREAKS(out_of_order, "an output byte written twice, out of order or after a gap");
    EXPECT_NO_BREAKS(past_size, "a store past the declared size");
    EXPECT_NO_BREAKS(unwritten_reads, "a load of an output byte not written yet");
    EXPECT_EQ(next - output.begin, written_count) << "bytes written";
}

// The set-up reads lc, lp, pb, input_cursor and input_remaining once each
// and stores probabilities once; nothing else touches loader_state.
void expect_state_taken_once(const std::vector<board::watched_access>& accesses,
                             const board::address_range& state, uint32_t stack_top) {
    std::map<uint32_t, int> loads, stores;
    rule_breaks other;
    for (const board::watched_access& a : accesses) {
        if (!reaches(a, state))
            continue;
        if (a.size != 4 || a.address % 4 != 0) {
            other.add(describe(a));
            continue;
        }
        const uint32_t word = (a.address - state.begin) / 4;
        ++(a.store ? stores : loads)[word];
        if (a.store && (word != word_probabilities || a.value != stack_top))
            other.add(describe(a) + " of " + hex(a.value));
    }
    EXPECT_NO_BREAKS(other, "an access to loader_state other than the set-up's");
    const std::map<uint32_t, int> once_each = {
        {word_input_remaining, 1}, {word_input_cursor, 1}, {word_lc, 1}, {word_lp, 1}, {word_pb, 1}};
    EXPECT_EQ(loads, once_each) << "loads of loader_state, by word";
    EXPECT_EQ(stores, (std::map<uint32_t, int>{{word_probabilities, 1}})) << "stores into loader_state";
}

// Before the first input byte is read, the stores into the workspace cover
// every cell once, in ascending order, with 0x400.
void expect_cells_set_first(const std::vector<board::watched_access>& accesses,
                            const board::address_range& input, const board::address_range& workspace) {
    rule_breaks out_of_order, wrong_value;
    uint32_t next = workspace.begin;
    for (const board::watched_access& a : accesses) {
        if (!a.store && reaches(a, input))
            break;
        if (!a.store || !reaches(a, workspace))
            continue;
        if (a.address != next)
            out_of_order.add(describe(a) + ", next cell byte due " + hex(next));
        next = std::max(next, a.end());
        const uint32_t cell_value = probability_initial_value;
        for (uint32_t i = 0; i < a.size; ++i) {
            const uint32_t address = a.address + i;
            const uint32_t expected_byte = (cell_value >> (8 * (address % 4))) & 0xFF;
            if (((a.value >> (8 * i)) & 0xFF) != expected_byte) {
                wrong_value.add(describe(a) + " of " + hex(a.value));
                break;
            }
        }
    }
    EXPECT_NO_BREAKS(out_of_order, "cells set twice, out of order or with a gap");
    EXPECT_NO_BREAKS(wrong_value, "a cell set to another value than 0x400");
    EXPECT_EQ((next - workspace.begin) / 4, (workspace.end - workspace.begin) / 4)
        << "cells set before the first input byte is read";
}

void expect_guard_quiet(const image_run& r) {
    EXPECT_TRUE(r.report.violations.empty())
        << r.report.violations.size() << " accesses outside, the first at pc " << hex(r.report.violations[0].pc)
        << " address " << hex(r.report.violations[0].address)
        << (r.report.violations[0].write ? " (store)" : " (load)");
}

void expect_one_pass(const image_run& r, uint32_t written_count) {
    expect_guard_quiet(r);
    const std::vector<board::watched_access> accesses = decode_accesses(r);
    // With nothing to write, only the five start bytes; else up to the limit.
    const uint32_t window = r.windows.input.end - r.windows.input.begin;
    const bool nothing_to_write = r.windows.output.end == r.windows.output.begin;
    const uint32_t readable = nothing_to_write ? std::min(window, range_coder_init_bytes) : window;
    expect_input_read_in_one_pass(accesses, r.windows.input, readable);
    expect_output_written_in_one_pass(accesses, r.windows.output, written_count);
    expect_state_taken_once(accesses, r.windows.state, r.symbols.at("stack_top"));
}

// ---------------------------------------------------------------------------

TEST(LzmaOnBoard, MultiMegabyteStreamDecodesBitExactly) {
    const bytes plain = host::read_whole_file(built("samples/large.bin"), "test file");
    const image_run r = boot_image("large", {});
    expect_decoded(r, decode_success, plain);
    ASSERT_GT(r.decode_instructions, 0u);
    const uint32_t stack_top = r.symbols.at("stack_top");
    std::cout << "  stream " << (r.symbols.at("image_end") - r.symbols.at("stream_start")) << " bytes, "
              << plain.size() << " bytes out, " << r.decode_instructions
              << " instructions in decode_kernel_stream: "
              << double(r.decode_instructions) / double(plain.size()) << " per output byte; "
              << r.report.instructions << " from entry; stack used "
              << (r.report.lowest_stack_write ? stack_top - r.report.lowest_stack_write : 0)
              << " bytes below stack_top; " << r.report.wall_seconds << " s emulated\n";
}

TEST(LzmaOnBoard, SampleStreamStaysInItsRegionsInOnePass) {
    const bytes plain = host::read_whole_file(built("samples/mixed.bin"), "test file");
    const image_run r = boot_image("mixed", {true, false});
    expect_decoded(r, decode_success, plain);
    expect_one_pass(r, uint32_t(plain.size()));
}

class CraftedWindows : public testing::TestWithParam<lzma_test::crafted_stream> {};

TEST_P(CraftedWindows, DecodeInOnePassWithinTheirRegions) {
    const lzma_test::crafted_stream& c = GetParam();
    const image_run r = boot_image("crafted-" + c.name, {true, true});
    ASSERT_EQ(r.windows.input.end - r.windows.input.begin, c.window.size()) << "the image holds another window";
    expect_decoded(r, c.expected, c.written);
    expect_one_pass(r, uint32_t(c.written.size()));
    expect_cells_set_first(decode_accesses(r), r.windows.input, r.windows.workspace);
}

INSTANTIATE_TEST_SUITE_P(Table, CraftedWindows, testing::ValuesIn(lzma_test::crafted_streams()),
                         [](const testing::TestParamInfo<lzma_test::crafted_stream>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
