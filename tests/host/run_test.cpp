// The program runner: where the program's streams go, what it starts
// with, how its end is reported, and the messages when it cannot start.
// The programs are small sh scripts given as arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/run.h"

namespace {

namespace host = brimlet::host;

// Captures both streams by default; a test that wants them elsewhere replaces the fields before
// running the request. The text is a single argument, so only this sh interprets it.
host::run_request script(const std::string& text) {
    host::run_request request;
    request.argv = {"sh", "-c", text};
    request.standard_output = host::output::captured();
    request.standard_error = host::output::captured();
    return request;
}

// The process id keeps test processes that run at the same time apart; within one process the
// names must differ.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "host_run_" + std::to_string(::getpid()) + "_" + name;
}

// A file that cannot be opened reads as empty, so it shows up as a failed comparison, not as an
// error.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the runner's own error type is turned into text; another exception escapes and fails the
// test. The placeholder makes a missing error visible in the comparison.
std::string message_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const host::error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(run_program, captures_each_stream_and_the_exit_code) {
    const host::run_result r = host::run_program(script("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(message_of([&] { host::check_success(r, "sh"); }), "sh failed (exit status 3)");
}

TEST(run_program, reports_the_signal_that_ended_it) {
    // $$ is the shell's own process id, so the signal ends the very process the runner started.
    // Had a child of the shell died instead, the shell could have gone on and exited normally.
    const host::run_result r = host::run_program(script("kill -TERM $$"));
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.signal, SIGTERM);
    // The convention of shells: SIGTERM is 15, so the status is 143.
    EXPECT_EQ(r.status(), 128 + SIGTERM);
    EXPECT_EQ(message_of([&] { host::check_success(r, "sh"); }), "sh was killed by signal 15 (Terminated)");
}

TEST(run_program, errors_with_stdout_keep_their_order_in_one_file) {
    const std::string log = temp_path("log");
    host::run_request request = script("echo one; echo two >&2; echo three");
    request.standard_output = host::output::file(log);
    // Both streams have to share one position in the file. Two separate opens without append mode
    // would each start at offset 0, and "two" would overwrite "one".
    request.standard_error = host::output::with_stdout();
    EXPECT_TRUE(host::run_program(request).succeeded());
    EXPECT_EQ(read_text(log), "one\ntwo\nthree\n");
    std::remove(log.c_str());
}

TEST(run_program, starts_in_its_directory_with_its_input_and_environment) {
    const std::string input = temp_path("input");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(input) << "from the file\n";
    ::setenv("BRIMLET_RUN_TEST", "ours", 1);
    // Each command gives one line of the expected output. The final count must be 1: a variable
    // that was added beside the inherited one, not put in its place, would appear twice.
    host::run_request request = script("pwd; cat; echo $BRIMLET_RUN_TEST $BRIMLET_RUN_ADDED; "
                                       "env | grep -c '^BRIMLET_RUN_TEST='");
    request.directory = "/";
    request.input = input;
    request.environment = {"BRIMLET_RUN_TEST=replaced", "BRIMLET_RUN_ADDED=added"};
    const host::run_result r = host::run_program(request);
    EXPECT_EQ(r.out, "/\nfrom the file\nreplaced added\n1\n") << r.err;
    ::unsetenv("BRIMLET_RUN_TEST");
    std::remove(input.c_str());
}

host::run_request request(std::vector<std::string> argv, std::string directory = "",
                          std::string output_file = "") {
    host::run_request r;
    r.argv = std::move(argv);
    r.directory = std::move(directory);
    // Without a file name the request keeps its default output, so only the case about a missing
    // directory tries to create a file.
    if (!output_file.empty())
        r.standard_output = host::output::file(std::move(output_file));
    return r;
}

struct start_failure {
    const char* name;
    host::run_request request;
    std::string message;
};

class runner_refuses : public ::testing::TestWithParam<start_failure> {};

TEST_P(runner_refuses, to_start_with_one_line) {
    // GetParam is static, so the lambda needs no capture.
    EXPECT_EQ(message_of([] { host::run_program(GetParam().request); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    table, runner_refuses,
    ::testing::Values(
        start_failure{"missing_program", request({"brimlet-no-such-program"}),
                      "cannot run brimlet-no-such-program: No such file or directory"},
        start_failure{"missing_directory", request({"true"}, "/nonexistent/dir"),
                      "cannot run true in '/nonexistent/dir': No such file or directory"},
        start_failure{"output_in_a_missing_directory", request({"true"}, "", "/nonexistent/out.txt"),
                      "cannot create /nonexistent/out.txt: No such file or directory"},
        start_failure{"no_program", request({}), "no program to run"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
