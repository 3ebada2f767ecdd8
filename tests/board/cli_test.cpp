// brimlet-board as a user runs it: exit statuses, the streamed console
// output before the report, one-line errors naming the file, --dump.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "boot/layout.h"
#include "tests/board/symbols.h"

using board_tests::build_path;
using board_tests::program_path;
using board_tests::read_file;

namespace {

struct run_result {
    int status = -1;
    std::string out, err;
};

std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "board_cli_" + std::to_string(getpid()) + "_" + name;
}

run_result run_tool(const std::string& arguments) {
    const std::string out = temp_path("out"), err = temp_path("err");
    const std::string command = build_path("brimlet-board") + " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

struct cli_case {
    const char* name;
    std::string arguments;
    int status;
    const char* in_stdout; // part of stdout, or nullptr
};

class cli_test : public ::testing::TestWithParam<cli_case> {};

TEST_P(cli_test, exit_status_and_report) {
    const cli_case c = GetParam();
    const run_result r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.in_stdout) {
        EXPECT_NE(r.out.find(c.in_stdout), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    outcomes, cli_test,
    ::testing::Values(
        cli_case{"kernel_entered", program_path("mini_loader") + " --a0 0x11 --a3 7", 0,
                 "outcome: kernel_entered\n"},
        cli_case{"arguments_reach_the_report", program_path("mini_loader") + " --a0 0x11 --a3 7", 0,
                 "a0 00000011  a1 00000000  a2 00000000  a3 00000007"},
        cli_case{"kernel_halted", program_path("mini_loader") + " --run-kernel", 0, "outcome: kernel_halted"},
        cli_case{"halted", program_path("halt"), 2, "outcome: halted"},
        cli_case{"runaway", program_path("runaway") + " --budget 1000", 3, "outcome: runaway"},
        cli_case{"fault", program_path("fault") + " --a0 1", 4, "reserved instruction"},
        cli_case{"status_option", program_path("mini_loader") + " --status 0", 0, "status 10000000"},
        cli_case{"help", "--help", 0, "usage: brimlet-board"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cli, console_output_comes_before_the_report) {
    const run_result r = run_tool(program_path("uart") + " --busy-reads 7");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind(std::string("A\n\x80\xFF\x00\x7F\n-- board --\noutcome: halted\n", 28), 0), 0u)
        << r.out;
}

// The halt program's length in hexadecimal, as the error names it.
std::string halt_size() {
    const auto symbols = board_tests::read_symbols(program_path("halt"));
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", symbols.at("program_end") - symbols.at("entry"));
    return text;
}

struct bad_input {
    const char* name;
    std::string arguments;
    std::string error; // the whole of stderr
};

class cli_error_test : public ::testing::TestWithParam<bad_input> {};

TEST_P(cli_error_test, one_line_error_and_exit_status_1) {
    const run_result r = run_tool(GetParam().arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().error);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    table, cli_error_test,
    ::testing::Values(
        bad_input{"missing_file", "/nonexistent/x.elf",
                  "brimlet-board: /nonexistent/x.elf: cannot open file: No such file or directory\n"},
        bad_input{"not_elf", "tests/board/build.mk", "brimlet-board: tests/board/build.mk: not an ELF file\n"},
        bad_input{"segment_outside_ram", program_path("halt") + " --ram-size 4K",
                  "brimlet-board: " + program_path("halt") + ": segment at 0x80001000 (" + halt_size() +
                      " bytes) lies outside the board's RAM (4096 bytes)\n"},
        bad_input{"no_image", "--a0 1", "brimlet-board: no image given (see --help)\n"},
        bad_input{"unknown_option", "--frobnicate x.elf", "brimlet-board: unknown option --frobnicate (see --help)\n"},
        bad_input{"bad_number", "--a0 12q x.elf", "brimlet-board: --a0: not a number: '12q'\n"},
        bad_input{"bad_dump", program_path("halt") + " --dump 0x80001000:4",
                  "brimlet-board: --dump: expected ADDR:LEN:FILE, got '0x80001000:4'\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cli, dump_writes_ram_after_the_boot) {
    const std::string dump = temp_path("kernel.bin");
    const run_result r = run_tool(program_path("mini_loader") + " --dump 0x80001000:20:" + dump);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> bytes = read_file(dump);
    std::remove(dump.c_str());
    // The mini loader's kernel: nop, nop, nop, b ., nop.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0xFF, 0xFF, 0x00, 0x10, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

} // namespace
