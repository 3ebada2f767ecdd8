// Host runs of the console's own sources (format_number, lp_Print,
// console_output), with the UART replaced by a byte recorder and the halt
// by an exception, for fast iteration on the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/console/console_cases.h"
#include "tests/console/low_arena.h"

using namespace console_cases;

namespace {

std::string wire;
struct halted {};

} // namespace

extern "C" void uart_put_char(signed char character) {
    wire.push_back(static_cast<char>(character));
}

extern "C" [[noreturn]] void halt_forever() {
    throw halted{};
}

namespace {

class number_field : public ::testing::TestWithParam<number_case> {};

TEST_P(number_field, builds_the_field_and_leaves_the_rest_of_the_buffer) {
    const number_case& c = GetParam();
    std::vector<char> buffer(number_buffer_size, static_cast<char>(buffer_fill));
    const int32_t result = format_number(buffer.data(), c.value, c.base, c.negative, c.width,
                                         c.left_justify, c.pad_char, c.upper_case);
    ASSERT_EQ(result, c.result);
    EXPECT_EQ(std::string(buffer.data(), result), c.field);
    EXPECT_EQ(std::string(buffer.begin() + result, buffer.end()),
              std::string(number_buffer_size - result, static_cast<char>(buffer_fill)));
}

INSTANTIATE_TEST_SUITE_P(table, number_field, ::testing::ValuesIn(number_cases()));

class output_run : public ::testing::TestWithParam<output_case> {};

TEST_P(output_run, sends_exactly_these_bytes) {
    const output_case& c = GetParam();
    wire.clear();
    console_output(c.context, c.run.data(), c.count);
    EXPECT_EQ(wire, c.wire);
}

INSTANTIATE_TEST_SUITE_P(table, output_run, ::testing::ValuesIn(output_cases()));

TEST(output_run, empty_counts_read_nothing) {
    for (int32_t count : empty_counts()) {
        wire.clear();
        // A null run: ASan would report any read of it.
        console_output(0, nullptr, count);
        EXPECT_EQ(wire, "") << "count " << count;
    }
}

class print : public ::testing::TestWithParam<print_case> {};

TEST_P(print, reaches_the_wire) {
    const print_case& c = GetParam();
    low_arena arena;
    // Exactly as many words as the case passes: ASan reports a read past them.
    std::vector<uint32_t> words;
    for (const print_arg& a : c.args)
        words.push_back(a.is_text ? arena.plant(a.text) : a.word);
    const uint32_t format = arena.plant(c.format);
    wire.clear();
    bool did_halt = false;
    try {
        lp_Print(reinterpret_cast<const char*>(static_cast<uintptr_t>(format)), words.data());
    } catch (halted) {
        did_halt = true;
    }
    EXPECT_EQ(did_halt, c.fatal);
    EXPECT_EQ(wire, expected_wire(c));
}

INSTANTIATE_TEST_SUITE_P(table, print, ::testing::ValuesIn(print_cases()));

} // namespace
