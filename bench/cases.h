// The kernels the bench boots and what it measures for each one.
#ifndef BRIMLET_BENCH_CASES_H
#define BRIMLET_BENCH_CASES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/boot_figures.h"
#include "bench/external_encoders.h"

namespace brimlet::bench {

// The command line: where the build put everything the bench needs.
struct bench_inputs {
    std::string output_directory;
    std::string loader_object;
    std::string loader_script;
    std::string wrap_script;
    std::string sdk_program; // partial link of the SDK decoder program
    std::string test_kernel;
    std::string mips_libraries;
    std::string cross_compile = "mipsel-linux-gnu-";
    std::string user_kernel; // empty: none
};

struct kernel_case {
    std::string id;          // its directory under the output directory
    std::string description; // one line for the report
    std::string kernel;      // the file the image is built from
    std::vector<std::string> payload_files; // what a made-up kernel was joined from
};

struct case_result {
    kernel_case kernel;
    uint64_t kernel_size = 0;
    uint64_t stream_size = 0;
    uint64_t raw_image_size = 0;
    uint64_t image_file_size = 0;
    uint32_t loader_code_size = 0;  // code_end - link_address
    uint32_t loader_texts_size = 0; // texts_end - texts_start
    double compress_seconds = 0;    // the image build up to the encoder's last byte
    loader_boot ours;
    std::vector<encoder_run> others; // in the order of external_encoders
    sdk_boot sdk;
};

using progress_log = std::function<void(const std::string& case_id, const std::string& line)>;

// The bundled test kernel as built and padded to 1 MiB and to about 12 MB,
// the payload of MIPS shared objects, and the user's kernel if given.
// Writes the made-up kernels into their directories.  Throws host::error.
std::vector<kernel_case> prepare_cases(const bench_inputs& inputs);

// Builds the image, boots it, runs the other encoders and the SDK decoder
// on the same kernel, independent steps in parallel.  Throws host::error
// naming the case.
case_result run_case(const kernel_case& kernel, const bench_inputs& inputs, const progress_log& log);

} // namespace brimlet::bench

#endif
