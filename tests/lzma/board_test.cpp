// The binding as the loader runs it: cross-compiled, linked by the loader's
// link script with a stand-in main routine and a sample's SDK stream, and
// booted on the emulated board from kernel_load_address.  The stand-in
// halts with the outcome in a0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "loader/lzma_binding.h"

namespace board = brimlet::board;
using namespace brimlet;

namespace {

std::string built(const std::string& relative) {
    const char* build = std::getenv("BRIMLET_BUILD");
    return std::string(build ? build : "build") + "/tests/lzma/" + relative;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The link's symbols, from nm's listing (addresses print sign-extended).
std::map<std::string, uint32_t> symbols_of(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::map<std::string, uint32_t> symbols;
    std::string address, type, name;
    while (in >> address >> type >> name)
        symbols[name] = uint32_t(std::stoull(address, nullptr, 16));
    return symbols;
}

struct sample_boot {
    std::vector<uint8_t> plain;
    std::map<std::string, uint32_t> symbols;
    uint32_t cells = 0;
    board::boot_report report;
    std::vector<uint8_t> output;
    uint64_t decode_instructions = 0;
};

// guard: every load and store must fall in what the boot may touch, with
// the decoder's part narrowed to the exact windows and workspace.
sample_boot boot_sample(const std::string& name, bool guard) {
    sample_boot s;
    s.plain = read_file(built("samples/" + name + ".bin"));
    s.symbols = symbols_of(built("board/" + name + "_linked.syms"));
    const std::vector<uint8_t> stream = read_file(built("samples/" + name + ".sdk.lzma"));
    const uint32_t properties = stream.at(header_properties_offset);
    s.cells = probability_cells(properties % 9, properties / 9 % 5);

    board::board_config config;
    config.guard_memory = guard;
    board::board b(config);
    b.load_elf_file(built("board/" + name + "_image.elf"));
    EXPECT_EQ(b.image_end(), s.symbols.at("image_end"));
    EXPECT_EQ(b.stack_top(), s.symbols.at("stack_top"));
    if (guard) {
        const uint32_t state = b.state_area(), stack = b.stack_top();
        const uint32_t output_end = kernel_load_address + uint32_t(s.plain.size());
        const board::address_range loaded_image{kernel_load_address,
                                                kernel_load_address + (state - link_address)};
        const board::address_range moved_image{link_address, b.image_end()};
        const board::address_range copy{link_address, state};
        const board::address_range state_and_stack{state, stack};
        const board::address_range workspace{stack, stack + 4 * s.cells};
        const board::address_range output{kernel_load_address, output_end};
        board::guard_regions regions;
        regions.reads = {loaded_image, moved_image, state_and_stack, workspace, output};
        regions.writes = {copy, state_and_stack, workspace, output};
        b.set_guard_regions(regions);
    }
    b.add_milestone(s.symbols.at("decode_kernel_stream"));
    const uint32_t args[4] = {0, 0, 0, 0};
    s.report = b.boot(args);
    s.output = b.read(kernel_load_address, uint32_t(s.plain.size()));
    if (!s.report.milestones.empty() && s.report.milestones[0].reached)
        s.decode_instructions = s.report.instructions - s.report.milestones[0].instructions;
    return s;
}

void expect_decoded(const sample_boot& s) {
    ASSERT_EQ(s.report.end, board::outcome::halted)
        << board::outcome_name(s.report.end) << " " << s.report.fault_message;
    EXPECT_EQ(s.report.a[0], uint32_t(decode_success));
    EXPECT_TRUE(s.output == s.plain) << "the output window differs from the sample";
    // The decoder took its window once and wrote back nothing.
    const uint32_t stream_start = s.symbols.at("stream_start");
    const uint32_t image_end = s.symbols.at("image_end");
    EXPECT_EQ(s.report.state[word_input_cursor], stream_start + stream_header_size);
    EXPECT_EQ(s.report.state[word_input_remaining], image_end - stream_start - stream_header_size);
    EXPECT_EQ(s.report.state[word_probabilities], s.symbols.at("stack_top"));
    EXPECT_EQ(s.report.state[word_unpacked_size], s.plain.size());
    EXPECT_EQ(s.report.state[word_kernel_address], kernel_load_address);
}

TEST(LzmaOnBoard, MultiMegabyteStreamDecodesBitExactly) {
    const sample_boot s = boot_sample("large", false);
    expect_decoded(s);
    ASSERT_GT(s.decode_instructions, 0u);
    const uint32_t stack_top = s.symbols.at("stack_top");
    std::cout << "  stream " << (s.symbols.at("image_end") - s.symbols.at("stream_start")) << " bytes, "
              << s.plain.size() << " bytes out, " << s.decode_instructions
              << " instructions in decode_kernel_stream: "
              << double(s.decode_instructions) / double(s.plain.size()) << " per output byte; "
              << s.report.instructions << " from entry; stack used "
              << (s.report.lowest_stack_write ? stack_top - s.report.lowest_stack_write : 0)
              << " bytes below stack_top; " << s.report.wall_seconds << " s emulated\n";
}

TEST(LzmaOnBoard, EveryLoadAndStoreStaysInItsRegion) {
    const sample_boot s = boot_sample("mixed", true);
    expect_decoded(s);
    EXPECT_TRUE(s.report.violations.empty())
        << s.report.violations.size() << " accesses outside, the first at pc "
        << std::hex << s.report.violations[0].pc << " address " << s.report.violations[0].address
        << (s.report.violations[0].write ? " (store)" : " (load)");
}

} // namespace
