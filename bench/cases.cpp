/*
 * Prepares the kernels to be benched and takes one kernel through all its measurements.
 * prepare_cases runs first and hands on each kernel as a file path; run_case works from that path
 * and can run for several cases at once, since each keeps its output in a directory named after
 * its id. Within a case the external encoders start at once, but the image build must finish
 * before either boot, because both need files it leaves in the keep directory. The loader's boot
 * and the SDK decoder's then run side by side, and everything is gathered in one case_result.
 */
#include "bench/cases.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <sys/stat.h>

#include "bench/payloads.h"
#include "bench/sdk_program.h"
#include "boot/layout.h"
#include "host/error.h"
#include "host/files.h"
#include "image/image_build.h"

namespace brimlet::bench {

namespace {

constexpr uint64_t one_mib = 1u << 20;
// About the size of a router's Linux kernel unpacked.
constexpr uint64_t large_kernel_size = 12000000;

// Makes one level only, so the parent has to exist: prepare_cases makes the output directory
// before any case directory. An existing path is accepted, which lets a rerun, or measure() after
// written_case(), ask for the same directory again.
void make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        throw host::error("cannot create directory " + path + ": " + std::strerror(errno));
}

std::string case_directory(const bench_inputs& inputs, const std::string& id) {
    return inputs.output_directory + "/" + id;
}

kernel_case written_case(const bench_inputs& inputs, std::string id, std::string description,
                         const std::vector<uint8_t>& kernel) {
    // Worked out before id is moved into the case below, after which id can no longer be relied
    // on.
    const std::string directory = case_directory(inputs, id);
    make_directory(directory);
    kernel_case c{std::move(id), std::move(description), directory + "/kernel.bin", {}};
    host::write_whole_file(c.kernel, kernel);
    return c;
}

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct built_image {
    image::image_summary summary;
    double compress_seconds = 0;
};

// The encoder reports its input fully read once more after its last
// block; until then the build has done nothing but read the kernel.
built_image build_timed(const kernel_case& kernel, const bench_inputs& inputs, const std::string& directory) {
    image::image_request request;
    request.kernel = kernel.kernel;
    request.output = directory + "/image.elf";
    request.loader_object = inputs.loader_object;
    request.loader_script = inputs.loader_script;
    request.wrap_script = inputs.wrap_script;
    request.cross_compile = inputs.cross_compile;
    // measure() reads loader.elf and stream.lzma from this directory after the build.
    request.keep_directory = directory + "/keep";

    const auto start = std::chrono::steady_clock::now();
    // Equal to start at first, so the time is 0 if progress never reports done equal to total.
    // Otherwise the last such report counts: with full reports at 3.0 s and 3.4 s the result is
    // 3.4 s, and what the build does afterwards is left out.
    auto compressed = start;
    const image::progress_callback progress = [&compressed](uint64_t done, uint64_t total) {
        if (done == total)
            compressed = std::chrono::steady_clock::now();
    };
    built_image built;
    built.summary = image::build_image(request, progress);
    built.compress_seconds = seconds_between(start, compressed);
    return built;
}

std::string count(uint64_t value, const char* unit) { return std::to_string(value) + " " + unit; }

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

case_result measure(const kernel_case& kernel, const bench_inputs& inputs, const progress_log& log) {
    const std::string directory = case_directory(inputs, kernel.id);
    // Needed for the kernels used where they lie, as written_case has made no directory for those.
    make_directory(directory);
    const std::vector<uint8_t> kernel_bytes = host::read_kernel(kernel.kernel);

    // The tasks refer to directory, so the futures are declared after it: if a later step throws,
    // their destructors wait for the encoders before directory is destroyed. Only encoder is
    // captured by value, because the loop variable does not last as long as the task.
    std::vector<std::future<encoder_run>> others;
    for (external_encoder encoder : external_encoders)
        others.push_back(std::async(std::launch::async, [&, encoder] {
            return run_encoder(encoder, kernel.kernel, directory + "/" + tool_name(encoder) + ".lzma");
        }));

    case_result result;
    result.kernel = kernel;
    const built_image built = build_timed(kernel, inputs, directory);
    result.kernel_size = built.summary.kernel_size;
    result.stream_size = built.summary.stream_size;
    result.raw_image_size = built.summary.raw_image_size;
    result.image_file_size = built.summary.image_file_size;
    result.compress_seconds = built.compress_seconds;
    log(kernel.id, "image built, stream " + count(result.stream_size, "bytes") + ", compressed in " +
                       seconds_text(result.compress_seconds));

    const host::elf_file loader = host::elf_file::read(directory + "/keep/loader.elf", "linked image");
    result.loader_code_size = loader.symbol("code_end") - link_address;
    result.loader_texts_size = loader.symbol("texts_end") - loader.symbol("texts_start");

    // Uses a directory of its own because count_by_part writes addresses.txt and functions.txt
    // under fixed names, and the loader's boot does so in keep at the same time.
    std::future<sdk_boot> sdk = std::async(std::launch::async, [&] {
        const image::link_inputs link{inputs.sdk_program, inputs.loader_script, inputs.wrap_script,
                                      inputs.cross_compile};
        const sdk_program program = link_sdk_program(link, directory + "/keep/stream.lzma", directory + "/sdk");
        return boot_sdk_program(program.image, host::elf_file::read(program.linked, "linked image"), kernel_bytes,
                                {inputs.cross_compile, directory + "/sdk"});
    });
    result.ours = boot_loader_image(directory + "/image.elf", loader, kernel_bytes,
                                    {inputs.cross_compile, directory + "/keep"});
    log(kernel.id, "booted, " + count(result.ours.phases.to_kernel, "instructions") + " to the kernel");
    result.sdk = sdk.get();
    log(kernel.id, "SDK decoder: " + count(result.sdk.decoding, "instructions") + " in LzmaDecode");
    // The futures were queued in the order of external_encoders, so the results come out in that
    // order. An encoder's exception surfaces here and fails the whole case.
    for (std::future<encoder_run>& other : others)
        result.others.push_back(other.get());
    return result;
}

} // namespace

std::vector<kernel_case> prepare_cases(const bench_inputs& inputs) {
    make_directory(inputs.output_directory);
    std::vector<kernel_case> cases;
    cases.push_back({"tkernel", "the test kernel as built", inputs.test_kernel, {}});
    cases.push_back(written_case(inputs, "tkernel-1MiB", "the test kernel padded to 1 MiB with kernel-like data",
                                 padded_test_kernel(inputs.test_kernel, one_mib)));
    cases.push_back(written_case(inputs, "tkernel-12MB",
                                 "the test kernel padded to 12,000,000 bytes with kernel-like data",
                                 padded_test_kernel(inputs.test_kernel, large_kernel_size)));
    const library_payload libraries = mips_library_payload(inputs.mips_libraries, large_kernel_size);
    kernel_case mips = written_case(
        inputs, "mips-libs-12MB",
        std::to_string(libraries.files.size()) + " MIPS32 LE shared objects of " + inputs.mips_libraries + " (" +
            std::to_string(libraries.files_size) + " bytes) joined by name, repeated, cut to 12,000,000 bytes; not bootable, " +
            "measured up to the hand-off",
        libraries.bytes);
    // written_case leaves this list empty; only this payload has source files to name.
    mips.payload_files = libraries.files;
    cases.push_back(std::move(mips));
    if (!inputs.user_kernel.empty()) {
        // Refused now rather than after the other kernels' long runs.
        try {
            // Called for its check alone; the bytes are dropped, and measure() reads the file
            // again.
            host::read_kernel(inputs.user_kernel);
        } catch (const host::error& e) {
            throw host::error(std::string("KERNEL: ") + e.what());
        }
        cases.push_back({"KERNEL", "the kernel given as KERNEL=" + inputs.user_kernel, inputs.user_kernel, {}});
    }
    return cases;
}

case_result run_case(const kernel_case& kernel, const bench_inputs& inputs, const progress_log& log) {
    // Any standard exception, bench_error included, comes out as a host::error with the id in
    // front, such as "tkernel-1MiB: " and the message.
    try {
        return measure(kernel, inputs, log);
    } catch (const std::exception& e) {
        throw host::error(kernel.id + ": " + e.what());
    }
}

} // namespace brimlet::bench
