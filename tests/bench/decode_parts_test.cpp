// The bench's naming of decoding instructions by part: routine names as
// addr2line prints them, the innermost-routine rule, the parse of
// addr2line's output, and a run of the real tool on a small target program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "bench/decode_parts.h"
#include "host/error.h"
#include "host/files.h"
#include "host/run.h"
#include "tests/support/build_paths.h"

using namespace brimlet::bench;
using brimlet::board::address_count;

namespace {

struct name_case {
    const char* function;
    const char* routine;
};

TEST(routine_name, strips_what_surrounds_the_routine) {
    const name_case cases[] = {
        {"decode_literal", "decode_literal"},
        {"brimlet::(anonymous namespace)::decode_literal(brimlet::(anonymous namespace)::range_decoder&, "
         "unsigned int*, unsigned int&)",
         "decode_literal"},
        {"(anonymous namespace)::range_decoder::decode_bit(unsigned int volatile*)", "decode_bit"},
        {"brimlet::range_decoder::normalise() const", "normalise"},
        {"unsigned char* brimlet::copy_match<4u>(unsigned char*, unsigned int)", "copy_match"},
        {"copy_match<(anonymous namespace)::window>(unsigned char*)", "copy_match"},
        {"decode_length(unsigned int*) [clone .isra.0]", "decode_length"},
        {"LzmaDec_DecodeReal2.constprop.0", "LzmaDec_DecodeReal2"},
        {"??", "??"},
    };
    for (const name_case& c : cases)
        EXPECT_EQ(routine_name(c.function), c.routine) << c.function;
}

struct chain_case {
    std::vector<std::string> chain; // innermost first
    decode_part part;
};

TEST(part_of, innermost_routine_of_the_table_wins) {
    const chain_case cases[] = {
        {{"decode_literal(range_decoder&)"}, decode_part::literals},
        {{"range_decoder::decode_bit(unsigned int*)", "decode_matched_literal(range_decoder&, unsigned int)",
          "decode_symbols()"},
         decode_part::matched_literals},
        {{"decode_bit", "decode_literal", "decode_matched_literal"}, decode_part::literals},
        {{"decode_bit", "decode_length", "decode_symbols"}, decode_part::lengths},
        {{"ns::decode_distance(unsigned int)"}, decode_part::distances},
        {{"copy_match(unsigned char*, unsigned int, unsigned int)", "decode_symbols"}, decode_part::match_copies},
        {{"set_initial_probabilities(unsigned int*, unsigned int)", "lzma_decode_window"},
         decode_part::cell_initialisation},
        {{"LzmaDec_InitStateReal", "LzmaDec_DecodeToDic"}, decode_part::cell_initialisation},
        {{"decode_bit", "decode_symbols", "lzma_decode_window"}, decode_part::other},
        {{"LzmaDec_DecodeReal", "LzmaDec_DecodeReal2"}, decode_part::other},
        {{"??"}, decode_part::other},
        // Only whole routine names count.
        {{"decode_literals", "my_copy_match"}, decode_part::other},
    };
    for (const chain_case& c : cases)
        EXPECT_EQ(part_of(c.chain), c.part) << c.chain.front();
}

TEST(parse_addr2line, chains_and_line_numbers) {
    const std::string output = "0x82000100\n"
                               "decode_bit\n/src/rc.h:12\n"
                               "decode_literal\n/src/dec.cpp:40\n"
                               "decode_symbols\n/src/dec.cpp:99 (discriminator 3)\n"
                               "0xffffffff82000104\n"
                               "console_output\n??:?\n"
                               "0x82000108\n"
                               "??\n??:0\n";
    const auto sources = parse_addr2line(output);
    ASSERT_EQ(sources.size(), 3u);
    const address_source& first = sources.at(0x82000100);
    EXPECT_EQ(first.chain, (std::vector<std::string>{"decode_bit", "decode_literal", "decode_symbols"}));
    EXPECT_TRUE(first.line_known);
    // A 64-bit print of a sign-extended address is the same address.
    EXPECT_EQ(sources.at(0x82000104).chain, std::vector<std::string>{"console_output"});
    EXPECT_FALSE(sources.at(0x82000104).line_known);
    EXPECT_FALSE(sources.at(0x82000108).line_known);
}

TEST(parse_addr2line, refuses_output_of_another_shape) {
    const char* cases[] = {
        "decode_literal\n/src/dec.cpp:40\n",              // no address first
        "0x82000100\ndecode_literal\n",                   // function without location
        "0x82000100\n0x82000104\nf\nf.c:1\n",             // address without function
        "0x8200zz00\nf\nf.c:1\n",                         // not a number
        "0x82000100\nf\nf.c:1\ng\ng.c:2\nh\n",            // chain cut short
    };
    for (const char* output : cases)
        EXPECT_THROW(parse_addr2line(output), brimlet::host::error) << output;
}

// ------------------------------------------------- the real cross tools

using test_support::cross_prefix;

struct function_range {
    uint32_t address = 0, size = 0;
};

// Function symbols by name fragment, from the cross nm (which knows sizes).
function_range function_named(const std::string& program, const std::string& fragment) {
    brimlet::host::run_request nm;
    nm.argv = {cross_prefix() + "nm", "-S", "--defined-only", program};
    nm.standard_output = brimlet::host::output::captured();
    std::istringstream lines(brimlet::host::run_checked(nm).out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, size, type, name;
        if (fields >> address >> size >> type >> name && (type == "T" || type == "t") &&
            name.find(fragment) != std::string::npos)
            return {static_cast<uint32_t>(std::stoull(address, nullptr, 16)),
                    static_cast<uint32_t>(std::stoul(size, nullptr, 16))};
    }
    ADD_FAILURE() << "no function " << fragment << " in " << program;
    return {};
}

std::vector<address_count> each_word(const function_range& f, uint64_t times) {
    std::vector<address_count> words;
    for (uint32_t offset = 0; offset < f.size; offset += 4)
        words.push_back({f.address + offset, times});
    return words;
}

class real_tools : public ::testing::Test {
protected:
    const std::string program = test_support::built("tests/bench/parts_fixture.elf");
    brimlet::host::work_directory work;
    const function_range dispatch = function_named(program, "decode_symbols");
    const function_range copy = function_named(program, "copy_match");
};

TEST_F(real_tools, parts_of_a_linked_program) {
    ASSERT_GT(dispatch.size, 0u);
    ASSERT_GT(copy.size, 0u);
    std::vector<address_count> executed = each_word(dispatch, 2);
    const std::vector<address_count> copies = each_word(copy, 3);
    executed.insert(executed.end(), copies.begin(), copies.end());

    const part_counts parts = count_by_part(executed, program, cross_prefix(), work.path());
    EXPECT_EQ(parts[decode_part::match_copies], 3u * copy.size / 4);
    // The bit decoder inlined into the literal routine counts for literals;
    // the one inlined straight into the loop, for the rest.
    EXPECT_GT(parts[decode_part::literals], 0u);
    EXPECT_GT(parts[decode_part::other], 0u);
    EXPECT_EQ(parts[decode_part::literals] + parts[decode_part::other], 2u * dispatch.size / 4);
    EXPECT_EQ(parts.total(), 2u * dispatch.size / 4 + 3u * copy.size / 4);

    // The tool's own answer shows both kinds of bit decoder.
    const std::vector<uint8_t> text = brimlet::host::read_whole_file(work.file("functions.txt"), "output");
    bool in_literal = false, in_loop = false;
    for (const auto& [address, source] : parse_addr2line(std::string(text.begin(), text.end()))) {
        if (source.chain.size() < 2 || routine_name(source.chain[0]) != "decode_bit")
            continue;
        in_literal |= routine_name(source.chain[1]) == "decode_literal";
        in_loop |= routine_name(source.chain[1]) == "decode_symbols";
    }
    EXPECT_TRUE(in_literal);
    EXPECT_TRUE(in_loop);
}

TEST_F(real_tools, nothing_executed_runs_no_tool) {
    EXPECT_EQ(count_by_part({}, "/nonexistent", cross_prefix(), work.path()).total(), 0u);
}

TEST_F(real_tools, program_without_debug_information_is_refused) {
    const std::string stripped = test_support::built("tests/bench/parts_fixture_stripped.elf");
    try {
        count_by_part(each_word(dispatch, 1), stripped, cross_prefix(), work.path());
        ADD_FAILURE() << "no error";
    } catch (const brimlet::host::error& e) {
        EXPECT_NE(std::string(e.what()).find("without -g"), std::string::npos) << e.what();
    }
}

} // namespace
