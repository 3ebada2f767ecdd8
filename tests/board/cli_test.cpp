// brimlet-board as a user runs it: exit statuses, the streamed console
// output before the report, --dump, the records --show-* prints.  Its
// usage errors and bad files are in tests/cli with the other tools'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boot/layout.h"
#include "host/files.h"
#include "host/run.h"
#include "tests/board/symbols.h"
#include "tests/support/build_paths.h"

using board_tests::program_path;
using brimlet::host::read_whole_file;

namespace {

using brimlet::host::run_result;
using arguments = std::vector<std::string>;

// The process id keeps test processes that run at the same time from writing to each other's
// files; the name separates files within one process.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "board_cli_" + std::to_string(getpid()) + "_" + name;
}

// The tool's own path becomes argv[0] and the given arguments follow it. Both streams are captured
// separately, so a test can require one to be empty while it inspects the other.
run_result run_tool(const arguments& given) {
    brimlet::host::run_request request;
    request.argv = {test_support::board_tool()};
    request.argv.insert(request.argv.end(), given.begin(), given.end());
    request.standard_output = brimlet::host::output::captured();
    request.standard_error = brimlet::host::output::captured();
    return brimlet::host::run_program(request);
}

struct cli_case {
    const char* name;
    arguments given;
    int status;
    const char* in_stdout; // part of stdout, or nullptr
};

class cli_test : public ::testing::TestWithParam<cli_case> {};

// Status and stream are checked together: even the outcomes that exit with 3, 4 or 5 are reported
// on stdout, so stderr has to stay empty for every row.
TEST_P(cli_test, exit_status_and_report) {
    const cli_case c = GetParam();
    const run_result r = run_tool(c.given);
    EXPECT_EQ(r.status(), c.status) << r.out << r.err;
    if (c.in_stdout) {
        EXPECT_NE(r.out.find(c.in_stdout), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, "");
}

// Rows that share the program mini_loader differ only in options: plain it ends as kernel_entered,
// with --run-kernel as kernel_halted. Registers without an option show as zero, and 0x11 is
// printed as 00000011. The lambda turns each row's name into the test name, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    outcomes, cli_test,
    ::testing::Values(
        cli_case{"kernel_entered", {program_path("mini_loader"), "--a0", "0x11", "--a3", "7"}, 0,
                 "outcome: kernel_entered\n"},
        cli_case{"arguments_reach_the_report", {program_path("mini_loader"), "--a0", "0x11", "--a3", "7"}, 0,
                 "a0 00000011  a1 00000000  a2 00000000  a3 00000007"},
        cli_case{"kernel_halted", {program_path("mini_loader"), "--run-kernel"}, 0, "outcome: kernel_halted"},
        cli_case{"halted", {program_path("halt")}, 3, "outcome: halted"},
        cli_case{"runaway", {program_path("runaway"), "--budget", "1000"}, 4, "outcome: runaway"},
        cli_case{"fault", {program_path("fault"), "--a0", "1"}, 5, "reserved instruction"},
        cli_case{"status_option", {program_path("mini_loader"), "--status", "0"}, 0, "status 10000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cli, console_output_comes_before_the_report) {
    const run_result r = run_tool({program_path("uart"), "--busy-reads", "7"});
    EXPECT_EQ(r.status(), 3);
    // The string is built with an explicit length because the literal contains a zero byte, where
    // conversion from a plain C string would stop. Searching with rfind from position 0 matches
    // only at the very start, so nothing may come before the console bytes.
    EXPECT_EQ(r.out.rfind(std::string("A\n\x80\xFF\x00\x7F\n-- board --\noutcome: halted\n", 28), 0), 0u)
        << r.out;
}

// The halt program's length in hexadecimal, as the error names it.
std::string halt_size() {
    // Taken from the program's symbols rather than written as a constant, so the expected message
    // still holds when the halt program changes length.
    const auto symbols = board_tests::read_symbols(program_path("halt"));
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", symbols.at("program_end") - symbols.at("entry"));
    return text;
}

TEST(cli, segment_outside_ram_is_refused_with_one_line) {
    const run_result r = run_tool({program_path("halt"), "--ram-size", "4K"});
    EXPECT_EQ(r.status(), 1);
    // The whole of stderr is compared, so a second line would fail the test. 4K is 0x1000 bytes,
    // and 0x80001000 lies 0x1000 above the start of kseg0, so the segment begins just where RAM
    // ends.
    EXPECT_EQ(r.err, "brimlet-board: " + program_path("halt") + ": segment at 0x80001000 (" + halt_size() +
                         " bytes) lies outside the board's RAM (4096 bytes)\n");
    EXPECT_EQ(r.out, "");
}

// The lines after a section's title "-- TITLE: N --", or nothing without it.
std::vector<std::string> section(const std::string& out, const std::string& title) {
    std::vector<std::string> lines;
    const std::string head = "-- " + title + ": ";
    // The newline in front ties the match to the start of a line. An absent section and one
    // without records both give an empty vector; a caller that must tell them apart has to search
    // for the title itself.
    size_t at = out.find("\n" + head);
    if (at == std::string::npos)
        return lines;
    at = out.find('\n', at + 1) + 1;
    // A section runs until the next line that starts with "-- " or the end of the output. Each
    // line is expected to end in a newline, which the scan steps over.
    while (at < out.size() && out.compare(at, 3, "-- ") != 0) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Eight digits and the terminating zero fill the buffer exactly, and a 32-bit value never needs
// more.
std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

TEST(cli, show_options_print_each_record_after_the_report) {
    const auto symbols = board_tests::read_symbols(program_path("mini_loader"));
    const run_result r = run_tool({program_path("mini_loader"), "--show-cp0", "--show-cache"});
    ASSERT_EQ(r.status(), 0) << r.err;
    // Expected addresses are symbols plus multiples of 4, the size of a MIPS instruction. The list
    // goes from status_write to status_write + 8 because the instruction between them leaves no
    // cp0 record.
    const std::string entry = hex8(symbols.at("entry")), status = hex8(symbols.at("status_write"));
    const std::vector<std::string> cp0 = {
        "pc " + entry + "  mtc0 WatchLo ($18.0) = 00000000",
        "pc " + hex8(symbols.at("entry") + 4) + "  mtc0 WatchHi ($19.0) = 00000000",
        "pc " + hex8(symbols.at("entry") + 8) + "  mtc0 Cause ($13.0) = 00000000",
        "pc " + status + "  mtc0 Status ($12.0) = 10400000",
        "pc " + hex8(symbols.at("status_write") + 8) + "  mtc0 Count ($9.0) = 00000000",
        "pc " + hex8(symbols.at("status_write") + 12) + "  mtc0 Compare ($11.0) = 00000000",
    };
    EXPECT_EQ(section(r.out, "cp0 writes"), cp0);
    // section() drops the title line, so the count printed in it needs its own check.
    EXPECT_NE(r.out.find("-- cp0 writes: 6 --\n"), std::string::npos) << r.out.substr(0, 2000);

    // The copy's lines from link_address to state_area, then the kernel's.
    const std::vector<std::string> cache = section(r.out, "cache operations");
    // Each line gives two records, one per cache, and the kernel adds one more pair: its 20 bytes
    // at 0x80001000 fit in a single 32-byte line. A copy of 10 lines would therefore give 22
    // records.
    const uint32_t copied_lines = (symbols.at("state_area") - brimlet::link_address) / brimlet::cache_line_size;
    ASSERT_EQ(cache.size(), 2 * copied_lines + 2);
    const uint32_t loop = symbols.at("startup_cache_loop");
    // The data cache is written back before the instruction cache is invalidated, so that a later
    // fetch finds the copied code in memory. The third record is back at loop + 8 with the address
    // one line, 0x20, further on.
    EXPECT_EQ(cache[0], "pc " + hex8(loop + 8) + "  cache 0x15 Hit_Writeback_Inv_D at 82000000");
    EXPECT_EQ(cache[1], "pc " + hex8(loop + 12) + "  cache 0x10 Hit_Invalidate_I at 82000000");
    EXPECT_EQ(cache[2], "pc " + hex8(loop + 8) + "  cache 0x15 Hit_Writeback_Inv_D at 82000020");
    EXPECT_NE(r.out.find("-- cache operations: " + std::to_string(cache.size()) + " --\n"), std::string::npos);
    EXPECT_EQ(section(r.out, "uart accesses"), std::vector<std::string>{}) << "printed without --show-uart";
}

TEST(cli, show_uart_prints_each_register_access) {
    const run_result r = run_tool({program_path("uart"), "--busy-reads", "1", "--show-uart"});
    ASSERT_EQ(r.status(), 3) << r.err;
    // Each character: a wait that finds the transmitter empty, the store,
    // one busy read, then the read that finds it empty again.
    const std::vector<std::string> first_character = {"load LSR 00000060", "store THR 00000041 'A'",
                                                      "load LSR 00000020", "load LSR 00000060"};
    const std::vector<std::string> shown = section(r.out, "uart accesses");
    // Six characters with four records each make 24. The assertion stops the test here, since the
    // lines below index into the vector.
    ASSERT_EQ(shown.size(), 24u) << r.out;
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4), first_character);
    // Index 9 is 2 * 4 + 1, the store of the third character.
    EXPECT_EQ(shown[9], "store THR ffffff80") << "the byte 0x80 widened with its sign";
    EXPECT_EQ(section(run_tool({program_path("uart")}).out, "uart accesses"), std::vector<std::string>{});
}

TEST(cli, dump_writes_ram_after_the_boot) {
    const std::string dump = temp_path("kernel.bin");
    // The option's value is address, length and file, separated by colons; the length 20 is
    // decimal, five instructions.
    const run_result r = run_tool({program_path("mini_loader"), "--dump", "0x80001000:20:" + dump});
    EXPECT_EQ(r.status(), 0) << r.err;
    const std::vector<uint8_t> bytes = read_whole_file(dump, "test file");
    std::remove(dump.c_str());
    // The mini loader's kernel: nop, nop, nop, b ., nop.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0xFF, 0xFF, 0x00, 0x10, 0, 0, 0, 0};
    // The branch to itself is the word 0x1000FFFF, stored low byte first as FF FF 00 10. Its
    // offset of -1 counts from the delay slot, which the last nop fills.
    EXPECT_EQ(bytes, expected);
}

} // namespace
