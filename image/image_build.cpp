/*
 * Turns a kernel, or an LZMA stream made beforehand, into a boot image file and reports the
 * resulting sizes and addresses. build_image() obtains the stream, has it linked behind the loader
 * in a work directory, and commits the staged output last, so an exception on the way leaves the
 * commit undone. It fills an image_summary as it goes, which print_summary() prints; an empty
 * stream path there marks the kernel case.
 */
#include "image/image_build.h"

#include <vector>

#include "host/error.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "image/link_image.h"

namespace brimlet::image {

using host::read_kernel;
using host::read_whole_file;
using host::staged_file;
using host::work_directory;

namespace {

// A ready stream is taken as it is; only an empty one is refused here, and
// its size is checked against the loader's like a compressed kernel's.
std::vector<uint8_t> read_ready_stream(const std::string& path) {
    std::vector<uint8_t> stream = read_whole_file(path, "stream");
    if (stream.empty())
        throw host::error("stream '" + path + "' is empty");
    return stream;
}

} // namespace

image_summary build_image(const image_request& request, const progress_callback& progress) {
    image_summary summary;
    summary.kernel = request.kernel;
    summary.stream = request.stream;
    summary.output = request.output;
    summary.properties = request.properties;
    summary.dictionary_size = image_dictionary_size;

    const bool ready_stream = !request.stream.empty();
    std::vector<uint8_t> kernel;
    std::vector<uint8_t> stream;
    if (ready_stream) {
        stream = read_ready_stream(request.stream);
    } else {
        kernel = read_kernel(request.kernel);
        // Stays 0 for a ready stream, which print_summary() allows for in its ratio.
        summary.kernel_size = kernel.size();
    }
    // Made before the long compression so an unwritable output directory
    // is reported at once.
    staged_file image(request.output);
    work_directory work = request.keep_directory.empty() ? work_directory()
                                                         : work_directory(request.keep_directory);
    const link_inputs inputs{request.loader_object, request.loader_script, request.wrap_script,
                             request.cross_compile, request.verbose};
    // This trial link precedes the compression so that a missing cross tool or a loader that does
    // not link ends the build early. The size lets link_image() refuse an oversized stream without
    // linking it.
    const uint64_t loader_size = program_size_alone(inputs, work);

    if (!ready_stream)
        stream = encode_lzma_alone(kernel, {request.properties, image_dictionary_size}, progress);
    // Keeps the subtraction below from wrapping and leaves at least one byte: of a 100-byte
    // stream, dropping 99 is accepted and dropping 100 is refused.
    if (request.test_truncate_stream >= stream.size())
        throw host::error("--test-truncate-stream would leave no stream");
    stream.resize(stream.size() - request.test_truncate_stream);
    summary.stream_size = stream.size();

    // The linker writes to the staged path, not to request.output, and link_image() has checked
    // the result by the time it returns.
    const linked_image linked = link_image(inputs, work, stream, image.path(), loader_size);
    summary.raw_image_size = linked.raw_image_size;
    summary.image_file_size = linked.image_file_size;
    summary.load_address = linked.load_address;
    summary.entry = linked.entry;
    // Last chance to stop before the commit puts the new image in place.
    host::check_interrupt();
    image.commit();
    return summary;
}

void print_summary(std::FILE* out, const image_summary& s) {
    // A size of 0 would divide by zero. A 1000000-byte kernel with a 400000-byte stream gives
    // 40.0.
    double ratio = s.kernel_size ? 100.0 * double(s.stream_size) / double(s.kernel_size) : 0.0;
    std::fprintf(out, "Image:        %s\n", s.output.c_str());
    if (!s.stream.empty()) {
        // A ready stream's header is not read: no kernel size or settings.
        std::fprintf(out, "LZMA stream:  %llu bytes (%s)\n", (unsigned long long)s.stream_size,
                     s.stream.c_str());
    } else {
        std::fprintf(out, "Kernel:       %llu bytes (%s)\n", (unsigned long long)s.kernel_size,
                     s.kernel.c_str());
        std::fprintf(out, "LZMA stream:  %llu bytes, %.1f%% of the kernel (properties 0x%02X, dictionary %u KiB)\n",
                     (unsigned long long)s.stream_size, ratio, s.properties, s.dictionary_size / 1024);
    }
    // The loader's share is what remains without the stream, since link_image() ensures that the
    // stream is the image's tail: 420000 raw bytes with a 400000-byte stream leave 20000.
    std::fprintf(out, "Raw image:    %llu bytes (loader %llu, stream %llu)\n",
                 (unsigned long long)s.raw_image_size,
                 (unsigned long long)(s.raw_image_size - s.stream_size),
                 (unsigned long long)s.stream_size);
    std::fprintf(out, "Load address: 0x%08X\n", s.load_address);
    std::fprintf(out, "Entry point:  0x%08X\n", s.entry);
    std::fprintf(out, "Image file:   %llu bytes\n", (unsigned long long)s.image_file_size);
}

} // namespace brimlet::image
