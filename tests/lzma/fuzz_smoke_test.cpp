// A short run of the fuzz target from the sample seeds, so that make test
// also mutates streams and not only replays fixed ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/run.h"
#include "tests/support/build_paths.h"

namespace {

using test_support::built;

TEST(LzmaFuzzer, FewSecondsFromTheSeedsFindNothing) {
    const std::string corpus = built("tests/lzma/fuzz-smoke-corpus");
    const std::string log = built("tests/lzma/fuzz-smoke.log");
    std::filesystem::remove_all(corpus);
    std::filesystem::create_directories(corpus);
    brimlet::host::run_request fuzzer;
    fuzzer.argv = {built("tests/lzma/lzma_fuzz"), "-max_total_time=5", "-max_len=8192", "-seed=1",
                   "-print_final_stats=1", corpus, built("tests/lzma/fuzz-seeds")};
    fuzzer.standard_output = brimlet::host::output::file(log);
    fuzzer.standard_error = brimlet::host::output::with_stdout();
    const int status = brimlet::host::run_program(fuzzer).status();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string output = text.str();
    EXPECT_EQ(status, 0) << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    EXPECT_NE(output.find("stat::number_of_executed_units"), std::string::npos) << "the fuzzer did not run";
}

} // namespace
