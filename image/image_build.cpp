#include "image/image_build.h"

#include <algorithm>
#include <vector>

#include "host/elf.h"
#include "host/error.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "image/run_tool.h"

namespace brimlet::image {

using host::as_tool_argument;
using host::read_kernel;
using host::read_whole_file;
using host::staged_file;
using host::work_directory;
using host::write_whole_file;

namespace {

// Names inside the work directory.  The two raw inputs are converted from
// inside it, because a linker names a raw file's symbols after the file name
// it is given: loader.bin must be handed over as just "loader.bin".
constexpr const char* stream_file = "stream.lzma";
constexpr const char* stream_object = "stream.o";
constexpr const char* loader_elf = "loader.elf";
constexpr const char* raw_image_file = "loader.bin";
constexpr const char* raw_image_object = "loader_bin.o";

constexpr const char* elf_format = "elf32-tradlittlemips";

struct cross_tools {
    std::string objcopy;
    std::string ld;
    std::FILE* echo; // where each command is shown before it runs, if anywhere
    cross_tools(const std::string& prefix, std::FILE* echo)
        : objcopy(prefix + "objcopy"), ld(prefix + "ld"), echo(echo) {}
    void run(const std::vector<std::string>& argv, const std::string& directory = "") const {
        run_tool(argv, directory, echo);
    }
};

// objcopy brings a raw file in as a writable .data section;
// `section_and_flags` ("name,flag,...") says what it becomes instead.
void convert_raw_file(const cross_tools& tools, const work_directory& work, const char* input,
                      const char* output, const std::string& section_and_flags) {
    tools.run({tools.objcopy, "-I", "binary", "-O", elf_format, "-B", "mips", "--rename-section",
               ".data=" + section_and_flags, input, output},
              work.path());
}

void link_loader(const cross_tools& tools, const work_directory& work, const image_request& request) {
    convert_raw_file(tools, work, stream_file, stream_object,
                     ".stream,alloc,load,readonly,data,contents");
    tools.run({tools.ld, "-T", as_tool_argument(request.loader_script), "--gc-sections", "-o",
               as_tool_argument(work.file(loader_elf)), as_tool_argument(request.loader_object),
               as_tool_argument(work.file(stream_object))});
}

std::vector<uint8_t> dump_raw_image(const cross_tools& tools, const work_directory& work) {
    tools.run({tools.objcopy, "-O", "binary", as_tool_argument(work.file(loader_elf)),
               as_tool_argument(work.file(raw_image_file))});
    return read_whole_file(work.file(raw_image_file), "raw image");
}

// The loaded image must end at or below link_address: startup's ascending
// copy would overwrite image words before reading them.  Checked before
// the link, whose own check would give only the link script's message.
void check_raw_image_size(uint64_t loader_size, uint64_t stream_size) {
    const uint64_t size = loader_size + stream_size;
    if (size > max_raw_image_size)
        throw host::error("raw image would be " + std::to_string(size) + " bytes (loader " +
                          std::to_string(loader_size) + ", stream " + std::to_string(stream_size) +
                          "); at most " + std::to_string(max_raw_image_size) +
                          " can be loaded below the link address");
}

// The same limit on the image as linked, and the stream must be its last
// bytes, or image_end would not be the stream's end.
void check_raw_image(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& stream) {
    if (raw.size() > max_raw_image_size)
        throw host::error("raw image is " + std::to_string(raw.size()) + " bytes; at most " +
                          std::to_string(max_raw_image_size) +
                          " can be loaded below the link address");
    if (raw.size() < stream.size() ||
        !std::equal(stream.begin(), stream.end(), raw.end() - static_cast<long>(stream.size())))
        throw host::error("the loader's link did not end the raw image with the stream; "
                          "check the loader's link script and object");
}

// The loader linked with a one-byte stream, before the long compression:
// it shows at once that the cross tools run and that the loader links, and
// gives the loader's part of every raw image, since its code and texts do
// not change with the stream.
uint64_t loader_size_alone(const cross_tools& tools, const work_directory& work,
                           const image_request& request) {
    // Not zero, which the texts' padding could end with.
    const std::vector<uint8_t> stand_in_stream(1, 0x5A);
    write_whole_file(work.file(stream_file), stand_in_stream);
    link_loader(tools, work, request);
    const std::vector<uint8_t> raw = dump_raw_image(tools, work);
    check_raw_image(raw, stand_in_stream);
    return raw.size() - stand_in_stream.size();
}

void wrap_raw_image(const cross_tools& tools, const work_directory& work,
                    const image_request& request, const staged_file& image) {
    convert_raw_file(tools, work, raw_image_file, raw_image_object,
                     ".text,alloc,load,readonly,code,contents");
    // MIPS linkers default to 64 KiB pages; 4 KiB puts the one segment at
    // file offset 0x1000, right after the headers' page.
    tools.run({tools.ld, "-T", as_tool_argument(request.wrap_script), "-z", "max-page-size=0x1000",
               "-o", as_tool_argument(image.path()), as_tool_argument(work.file(raw_image_object))});
}

// What the boot monitor relies on: one segment, loaded and entered at
// kernel_load_address, whose bytes are loader.bin.
void check_image_file(const std::vector<uint8_t>& file, const std::vector<uint8_t>& raw,
                      image_summary& summary) {
    const std::string wrong = "the wrapped image file is not what the boot monitor needs: ";
    const host::elf_file elf(file, "the wrapped image file");
    if (elf.program_headers().size() != 1)
        throw host::error(wrong + "not exactly one program header");
    const std::vector<host::elf_segment> loadable = elf.loadable_segments();
    if (loadable.empty())
        throw host::error(wrong + "its segment is not loaded");
    const Elf32_Phdr& segment = loadable.front().header;
    summary.entry = elf.header().e_entry;
    summary.load_address = segment.p_paddr;
    if (summary.entry != kernel_load_address || segment.p_paddr != kernel_load_address ||
        segment.p_vaddr != kernel_load_address)
        throw host::error(wrong + "its load or entry address is not the kernel load address");
    if (elf.segment_bytes(loadable.front()) != raw)
        throw host::error(wrong + "its segment is not loader.bin");
}

} // namespace

image_summary build_image(const image_request& request, const progress_callback& progress) {
    image_summary summary;
    summary.kernel = request.kernel;
    summary.output = request.output;
    summary.properties = request.properties;
    summary.dictionary_size = image_dictionary_size;

    std::vector<uint8_t> kernel = read_kernel(request.kernel);
    summary.kernel_size = kernel.size();
    // Made before the long compression so an unwritable output directory
    // is reported at once.
    staged_file image(request.output);
    work_directory work = request.keep_directory.empty() ? work_directory()
                                                         : work_directory(request.keep_directory);
    const cross_tools tools(request.cross_compile, request.verbose ? stderr : nullptr);
    const uint64_t loader_size = loader_size_alone(tools, work, request);

    std::vector<uint8_t> stream =
        encode_lzma_alone(kernel, {request.properties, image_dictionary_size}, progress);
    if (request.test_truncate_stream >= stream.size())
        throw host::error("--test-truncate-stream would leave no stream");
    stream.resize(stream.size() - request.test_truncate_stream);
    summary.stream_size = stream.size();
    write_whole_file(work.file(stream_file), stream);
    check_raw_image_size(loader_size, stream.size());

    link_loader(tools, work, request);
    std::vector<uint8_t> raw = dump_raw_image(tools, work);
    check_raw_image(raw, stream);
    summary.raw_image_size = raw.size();

    wrap_raw_image(tools, work, request, image);
    std::vector<uint8_t> file = read_whole_file(image.path(), "image file");
    check_image_file(file, raw, summary);
    summary.image_file_size = file.size();
    host::check_interrupt();
    image.commit();
    return summary;
}

void print_summary(std::FILE* out, const image_summary& s) {
    double ratio = s.kernel_size ? 100.0 * double(s.stream_size) / double(s.kernel_size) : 0.0;
    std::fprintf(out, "Image:        %s\n", s.output.c_str());
    std::fprintf(out, "Kernel:       %llu bytes (%s)\n", (unsigned long long)s.kernel_size,
                 s.kernel.c_str());
    std::fprintf(out, "LZMA stream:  %llu bytes, %.1f%% of the kernel (properties 0x%02X, dictionary %u KiB)\n",
                 (unsigned long long)s.stream_size, ratio, s.properties, s.dictionary_size / 1024);
    std::fprintf(out, "Raw image:    %llu bytes (loader %llu, stream %llu)\n",
                 (unsigned long long)s.raw_image_size,
                 (unsigned long long)(s.raw_image_size - s.stream_size),
                 (unsigned long long)s.stream_size);
    std::fprintf(out, "Load address: 0x%08X\n", s.load_address);
    std::fprintf(out, "Entry point:  0x%08X\n", s.entry);
    std::fprintf(out, "Image file:   %llu bytes\n", (unsigned long long)s.image_file_size);
}

} // namespace brimlet::image
